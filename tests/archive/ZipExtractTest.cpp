#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <set>

#include "archive/PendingFiles.h"
#include "archive/ZipExtract.h"
#include "support/TestSupport.h"
#include "support/ZipBuilder.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

TEST(ZipExtract, enclosed_name_rules) {
    for (const char* ok : {"a.txt", "dir/a.txt", "dir\\a.txt", "a/../b.txt", "./a", "a/b/../../c",
                           "d/", "..a", "a..b"}) {
        EXPECT_TRUE(archive::is_enclosed_entry_name(ok)) << ok;
    }
    for (const char* bad : {"../a", "a/../../b", "/etc/passwd", "\\a", "\\\\server\\share\\a",
                            "C:a", "c:\\a", "..", "./../a", "a\\..\\..\\b"}) {
        EXPECT_FALSE(archive::is_enclosed_entry_name(bad)) << bad;
    }
    EXPECT_FALSE(archive::is_enclosed_entry_name(std::string_view("a\0b", 3)));
}

class ZipExtractTest : public ::testing::Test {
  protected:
    fs::path zip() { return dir.path() / "p.zip"; }
    fs::path dest() { return dir.path() / "game"; }
    test::TempDir dir;
};

TEST_F(ZipExtractTest, writes_safe_entries_and_skips_the_rest) {
    ASSERT_TRUE(test::write_zip(zip(), {
                                           {"../escape.txt", "x"},
                                           {"/abs.txt", "x"},
                                           {"C:drive.txt", "x"},
                                           {"bin/run.sh", "#!/bin/sh\n", ZIP_CM_STORE, 0100755},
                                           {"deep/er/file.bin", std::string(100000, 'z')},
                                           {"win\\style\\name.txt", "w"},
                                           {"a/../b.txt", "b"},
                                           {"empty/", ""},
                                           {"link", "target/elsewhere", ZIP_CM_STORE, 0120777},
                                           {"plain.txt", "p", ZIP_CM_DEFLATE, 0},
                                       }));
    test::write_file(dest() / "plain.txt", "old content that is longer");
    ASSERT_TRUE(archive::extract_zip(zip(), dest()));
    EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
    EXPECT_FALSE(fs::exists(dest() / "C:drive.txt"));
    EXPECT_EQ(test::read_file(dest() / "deep" / "er" / "file.bin"), std::string(100000, 'z'));
    EXPECT_EQ(test::read_file(dest() / "win" / "style" / "name.txt"), "w");
    EXPECT_EQ(test::read_file(dest() / "b.txt"), "b");
    EXPECT_TRUE(fs::is_directory(dest() / "empty"));
    EXPECT_EQ(test::read_file(dest() / "plain.txt"), "p");
    // A link entry becomes a plain file; the execute bit of the owner survives, nothing more.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest() / "link")));
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat((dest() / "bin" / "run.sh").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_FALSE(st.st_mode & (S_ISUID | S_ISGID));
    ASSERT_EQ(::stat((dest() / "plain.txt").c_str(), &st), 0);
    EXPECT_FALSE(st.st_mode & S_IXUSR);
#endif
}

TEST_F(ZipExtractTest, refuses_encrypted_and_unsupported_entries) {
    ASSERT_TRUE(test::write_zip(
        zip(), {{"first.txt", "1"}, {"secret.txt", "s", ZIP_CM_DEFLATE, 0100644, true}}));
    EXPECT_EQ(archive::extract_zip(zip(), dest()).error(), "Il pacchetto scaricato non e valido.");
    EXPECT_EQ(test::read_file(dest() / "first.txt"), "1");  // what came before stays
    // A method the launcher does not take (bzip2), written into both headers of a stored entry:
    // the libraries of every build can make it.
    ASSERT_TRUE(test::write_zip(zip(), {{"b.txt", std::string(5000, 'b'), ZIP_CM_STORE}}));
    std::string bytes = test::read_file(zip());
    for (auto [signature, offset] : {std::pair{"PK\x03\x04", 8}, std::pair{"PK\x01\x02", 10}}) {
        size_t at = bytes.find(signature);
        ASSERT_NE(at, std::string::npos);
        bytes[at + offset] = ZIP_CM_BZIP2;
    }
    test::write_file(zip(), bytes);
    EXPECT_EQ(archive::extract_zip(zip(), dest()).error(), "Il pacchetto scaricato non e valido.");
    test::write_file(zip(), "not a zip at all");
    EXPECT_EQ(archive::extract_zip(zip(), dest()).error(), "Il pacchetto scaricato non e valido.");
    auto missing = archive::extract_zip(dir.path() / "missing.zip", dest());
    EXPECT_EQ(missing.error(), "Impossibile aprire il pacchetto: No such file or directory");
}

TEST_F(ZipExtractTest, a_crc_failure_is_a_write_error_and_leaves_the_old_file) {
    const std::string data(20000, 'q');
    test::write_file(dest() / "data.bin", "old");
    ASSERT_TRUE(test::write_zip(zip(), {{"data.bin", data, ZIP_CM_STORE}}));
    std::string bytes = test::read_file(zip());
    auto at = bytes.find(data);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10000] = 'X';
    test::write_file(zip(), bytes);
    auto result = archive::extract_zip(zip(), dest());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Errore di scrittura: ")) << result.error();
    EXPECT_EQ(test::read_file(dest() / "data.bin"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dest()), fs::directory_iterator()), 1);
}

TEST_F(ZipExtractTest, a_folder_in_the_way_of_a_file_fails) {
    ASSERT_TRUE(test::write_zip(zip(), {{"save", "x"}}));
    fs::create_directories(dest() / "save");
    // The system's own text follows the prefix, the same on every system.
    EXPECT_EQ(archive::extract_zip(zip(), dest()).error(), "Errore di scrittura: Is a directory");
}

TEST_F(ZipExtractTest, an_empty_archive_writes_nothing) {
    ASSERT_TRUE(test::write_zip(zip(), {}));
    // libzip does not write an archive without entries; an empty archive is 22 bytes of end record.
    test::write_file(zip(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_TRUE(archive::extract_zip(zip(), dest()));
    EXPECT_TRUE(fs::is_empty(dest()));
}

// Entries whose sizes fall on each side of the reader's block and direct-read sizes, stored and
// deflated, some of them incompressible: every byte must come out where it belongs.
TEST_F(ZipExtractTest, entries_of_every_size_come_out_whole) {
    std::mt19937 random(7);
    auto noise = [&](size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    };
    std::vector<ZipEntry> entries;
    const size_t sizes[] = {
        0, 1, 8191, 65535, 65536, 65537, (1 << 20) - 1, (1 << 20) + 7, (3 << 20) + 12345};
    for (size_t size : sizes) {
        for (int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
            std::string data = noise(size);
            // Half of each deflated entry repeats, so that its packed size differs from its size.
            if (method == ZIP_CM_DEFLATE) std::fill(data.begin(), data.begin() + size / 2, 'r');
            entries.push_back({"s/" + std::to_string(size) + "-" + std::to_string(method),
                               std::move(data), method});
        }
    }
    ASSERT_TRUE(test::write_zip(zip(), entries));
    ASSERT_TRUE(archive::extract_zip(zip(), dest()));
    for (const ZipEntry& entry : entries) {
        EXPECT_TRUE(test::read_file(dest() / entry.name) == entry.data) << entry.name;
    }
    // The same package cut short is refused, however far it gets.
    std::string bytes = test::read_file(zip());
    test::write_file(zip(), bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(archive::extract_zip(zip(), dest()).error(), "Il pacchetto scaricato non e valido.");
}

class PendingFilesTest : public ZipExtractTest {
  protected:
    platform::StagedFile staged(const platform::Folder& folder, const std::string& name,
                                const std::string& data) {
        auto file = folder.stage_file(name, platform::FileMode::Regular);
        EXPECT_TRUE(file);
        EXPECT_FALSE(file->write(data));
        file->start_write_back();
        return std::move(*file);
    }
    // Every name in the destination, temporary ones included.
    std::set<std::string> visible() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dest()))
            names.insert(entry.path().filename().string());
        return names;
    }
};

// Files take their real names only when committed, oldest first: the rest wait, so that their
// flush finds their bytes already written.
TEST_F(PendingFilesTest, files_take_their_names_when_committed_oldest_first) {
    auto folder = platform::Folder::create(dest());
    ASSERT_TRUE(folder);
    test::write_file(dest() / "f000", "old");
    archive::PendingFiles pending;
    const int count = 80;  // more than may wait at once
    int first_in_place = -1;
    for (int i = 0; i < count; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "f%03d", i);
        ASSERT_TRUE(pending.add(staged(*folder, name, "new " + std::to_string(i))));
        if (first_in_place < 0 && test::read_file(dest() / "f000") != "old") first_in_place = i;
    }
    // Some were put in place while later ones were added, never the newest, and in order.
    ASSERT_GT(first_in_place, 0);
    EXPECT_FALSE(fs::exists(dest() / "f079"));
    for (int i = 0; i < count; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "f%03d", i);
        if (!fs::exists(dest() / name)) {
            for (int j = i; j < count; ++j) {
                std::snprintf(name, sizeof name, "f%03d", j);
                EXPECT_FALSE(fs::exists(dest() / name)) << name << " before an older file";
            }
            break;
        }
    }
    ASSERT_TRUE(pending.commit());
    EXPECT_EQ(visible().size(), static_cast<size_t>(count));  // no temporary name is left
    EXPECT_EQ(test::read_file(dest() / "f079"), "new 79");
}

// A file that cannot take its name stops the commit: those before it stay in place, those after
// it are dropped with their temporary names, and dropped pending files leave the old ones.
TEST_F(PendingFilesTest, a_failed_commit_keeps_what_came_before_and_drops_the_rest) {
    auto folder = platform::Folder::create(dest());
    ASSERT_TRUE(folder);
    fs::create_directories(dest() / "save");
    test::write_file(dest() / "after", "old after");
    {
        archive::PendingFiles pending;
        ASSERT_TRUE(pending.add(staged(*folder, "before", "b")));
        ASSERT_TRUE(pending.add(staged(*folder, "save", "s")));
        ASSERT_TRUE(pending.add(staged(*folder, "after", "new after")));
        EXPECT_EQ(pending.commit().error(), "Errore di scrittura: Is a directory");
        EXPECT_TRUE(pending.commit());  // nothing is left to commit
    }
    EXPECT_EQ(test::read_file(dest() / "before"), "b");
    EXPECT_EQ(test::read_file(dest() / "after"), "old after");
    EXPECT_EQ(visible(), (std::set<std::string>{"after", "before", "save"}));
    {
        archive::PendingFiles pending;
        ASSERT_TRUE(pending.add(staged(*folder, "after", "dropped")));
    }
    EXPECT_EQ(test::read_file(dest() / "after"), "old after");
    EXPECT_EQ(visible(), (std::set<std::string>{"after", "before", "save"}));
}

}  // namespace
}  // namespace BraskLauncher
