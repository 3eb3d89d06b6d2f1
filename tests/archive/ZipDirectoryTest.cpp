/*
 * Checks that a ZIP can be unpacked piece by piece from a directory read out of its last bytes.
 * find_zip_end locates the directory from the archive's tail, read_zip_directory turns it into
 * entries, and an EntryDecoder unpacks one entry from its own stretch of bytes. The fixture writes
 * a real archive and chains these steps; the tests then damage the bytes, the entries or the end
 * record and expect a refusal.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/EntryDecoder.h"
#include "archive/ZipDirectory.h"
#include "support/TestSupport.h"
#include "support/ZipBuilder.h"

namespace BraskLauncher {
namespace {

class ZipDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Noise that deflate can hardly shrink, taken from the top byte of a small generator. The
        // fixed seed gives the same bytes on each run.
        std::string noise(70000, '\0');
        uint32_t seed = 3;
        for (char& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
        files = {{"bin/run", "#!/bin/sh\n", ZIP_CM_STORE, 0100755},
                 {"data/big.txt", std::string(200000, 'x') + "end", ZIP_CM_DEFLATE, 0100644},
                 {"data/noise.bin", noise, ZIP_CM_DEFLATE, 0100644},
                 {"empty", "", ZIP_CM_STORE, 0100644}};
        auto path = dir.path() / "p.zip";
        ASSERT_TRUE(test::write_zip(path, files));
        archive = test::read_file(path);
    }

    std::vector<archive::ZipEntryInfo> directory() {
        // An archive shorter than kZipTailBytes is passed whole; without the minimum, the
        // subtraction below would wrap.
        const uint64_t tail_size = std::min<uint64_t>(archive.size(), archive::kZipTailBytes);
        auto end = archive::find_zip_end(
            std::string_view(archive).substr(archive.size() - tail_size), archive.size());
        EXPECT_TRUE(end);
        if (!end) return {};
        auto entries = archive::read_zip_directory(
            std::string_view(archive).substr(end->directory_offset, end->directory_size), *end);
        EXPECT_TRUE(entries);
        return entries.value_or(std::vector<archive::ZipEntryInfo>{});
    }

    // The bytes from an entry's local header to the next header or the directory.
    std::string extent(const std::vector<archive::ZipEntryInfo>& entries, size_t i) {
        // Looks for the nearest header after this one, without relying on the order of the
        // entries. The last entry in the file runs to the archive's end, directory included, so
        // the decoder has to cope with bytes after its own data.
        uint64_t next = archive.size();
        for (const auto& e : entries) {
            if (e.header_offset > entries[i].header_offset) next = std::min(next, e.header_offset);
        }
        return archive.substr(entries[i].header_offset, next - entries[i].header_offset);
    }

    // Feeds the bytes in pieces of `step`; the content when complete.
    static std::optional<std::string> decode(const archive::ZipEntryInfo& entry,
                                             std::string_view bytes, size_t step) {
        archive::EntryDecoder decoder(entry);
        std::string out;
        // substr shortens the last piece by itself. A refused piece ends the attempt at once, and
        // bytes that merely run out are caught by complete().
        for (size_t at = 0; at < bytes.size(); at += step) {
            if (!decoder.feed(bytes.substr(at, step), [&](std::string_view b) {
                    out.append(b);
                    return true;
                }))
                return std::nullopt;
        }
        if (!decoder.complete()) return std::nullopt;
        return out;
    }

    test::TempDir dir;
    std::vector<test::ZipEntry> files;
    std::string archive;
};

TEST_F(ZipDirectoryTest, entries_are_found_and_unpacked_from_their_own_bytes) {
    auto entries = directory();
    ASSERT_EQ(entries.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(entries[i].name, files[i].name);
        EXPECT_EQ(entries[i].size, files[i].data.size());
        EXPECT_EQ(entries[i].owner_executable, files[i].name == "bin/run");
        // One byte at a time splits the header and the data at each possible place; 1 MiB passes
        // each of these entries in a single piece.
        for (size_t step : {1ul, 7ul, 4096ul, 1ul << 20}) {
            EXPECT_EQ(decode(entries[i], extent(entries, i), step), files[i].data) << step;
        }
    }
}

TEST_F(ZipDirectoryTest, damaged_or_foreign_bytes_never_complete) {
    auto entries = directory();
    ASSERT_EQ(entries.size(), files.size());
    // The empty entry is left out, having no content to damage. The modulo pairs each of the three
    // with the next one: 0 with 1, 1 with 2, 2 with 0.
    for (size_t i : {0ul, 1ul, 2ul}) {
        SCOPED_TRACE(files[i].name);
        std::string bytes = extent(entries, i);
        std::string flipped = bytes;
        flipped[flipped.size() - 20] ^= 0x40;  // inside the data
        EXPECT_FALSE(decode(entries[i], flipped, 4096));
        EXPECT_FALSE(decode(entries[i], bytes.substr(0, bytes.size() / 2), 4096));  // cut short
        EXPECT_FALSE(decode(entries[i], bytes.substr(1), 4096));  // not at its header
        // Another entry's bytes, said to be this one.
        EXPECT_FALSE(decode(entries[i], extent(entries, (i + 1) % 3), 4096));
    }
    archive::ZipEntryInfo encrypted = entries[1];
    // Bit 0 of the ZIP flags marks an encrypted entry.
    encrypted.flags |= 1;
    EXPECT_FALSE(archive::EntryDecoder(encrypted).supported());
    archive::ZipEntryInfo other_method = entries[1];
    other_method.method = 12;
    EXPECT_FALSE(archive::EntryDecoder(other_method).supported());
}

TEST_F(ZipDirectoryTest, a_tail_or_directory_that_does_not_add_up_is_refused) {
    const std::string_view all(archive);
    // An end record takes at least 22 bytes, so 10 cannot hold one; the next check cuts five bytes
    // off it instead.
    EXPECT_FALSE(archive::find_zip_end(all.substr(archive.size() - 10), archive.size()));
    EXPECT_FALSE(archive::find_zip_end(all.substr(0, archive.size() - 5), archive.size() - 5));
    EXPECT_FALSE(archive::find_zip_end(std::string(100, '\0'), 100));
    // A ZIP64 locator whose record offset wraps to 56 bytes before the tail, where memory holds
    // what looks like a ZIP64 record; the end record needs it. Nothing outside the tail is read.
    std::string locator(20, '\0');
    locator.replace(0, 4, "PK\x06\x07");
    // Little-endian for 2^64 - 56. Added to a tail that starts at 0 it wraps to 56 bytes before
    // the tail, which is index 64 - 56 = 8 of the 64 bytes in front, just where the false record
    // is put.
    locator.replace(8, 8, "\xc8\xff\xff\xff\xff\xff\xff\xff");
    std::string wide_end = "PK\x05\x06" + std::string(18, '\0');
    // 0xffff as the entry count says that the real number is in the ZIP64 record, so the locator
    // has to be followed.
    wide_end.replace(10, 2, "\xff\xff");
    std::string before(64, '\0');
    before.replace(8, 4, "PK\x06\x06");
    const std::string memory = before + std::string(60, '\0') + locator + wide_end;
    // The view begins after those 64 bytes but shares their string, so a read before the tail
    // would find the planted record and the check would fail.
    const std::string_view wrapping = std::string_view(memory).substr(before.size());
    EXPECT_FALSE(archive::find_zip_end(wrapping, wrapping.size()));
    auto end = archive::find_zip_end(all, archive.size());
    ASSERT_TRUE(end);
    auto directory = all.substr(end->directory_offset, end->directory_size);
    // Without its first byte the directory no longer starts with an entry's signature.
    EXPECT_FALSE(archive::read_zip_directory(directory.substr(1), *end));
    archive::ZipEnd more = *end;
    // Claims five entries where the directory holds four.
    more.entries += 1;
    EXPECT_FALSE(archive::read_zip_directory(directory, more));
    std::string broken(directory);
    broken[0] = 'X';
    EXPECT_FALSE(archive::read_zip_directory(broken, *end));
}

}  // namespace
}  // namespace BraskLauncher
