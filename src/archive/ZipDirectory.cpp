/*
 * Finds and parses a ZIP central directory held in memory; nothing here reads a file. The search
 * through the archive's tail gives the directory's place, the caller supplies those bytes, and the
 * second step turns them into entries. Lengths found in the records are checked against the bytes
 * at hand before they are followed, and a mismatch gives nullopt instead of a partial list.
 */
#include "archive/ZipDirectory.h"

#include "archive/LittleEndian.h"

namespace BraskLauncher::archive {
namespace {

using zip_fields::u16;
using zip_fields::u32;
using zip_fields::u64;

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kLocator64Signature = 0x07064b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint8_t kMadeOnUnix = 3;

// The ZIP64 record a locator points to, when it lies inside the tail.
std::optional<ZipEnd> read_end64(std::string_view tail, uint64_t tail_start, size_t locator) {
    if (locator < 20 || u32(tail, locator) != kLocator64Signature) return std::nullopt;
    const uint64_t record = u64(tail, locator + 8);
    // The 56-byte record ends at or before the locator; written so a huge offset cannot wrap.
    if (record < tail_start || locator < 56 || record - tail_start > locator - 56)
        return std::nullopt;
    // Turns an archive offset into a tail index: for a 1000-byte archive with a 300-byte tail, a
    // record at 750 lies at 50.
    const size_t at = static_cast<size_t>(record - tail_start);
    if (u32(tail, at) != kEnd64Signature) return std::nullopt;
    return ZipEnd{u64(tail, at + 48), u64(tail, at + 40), u64(tail, at + 32)};
}

}  // namespace

std::optional<ZipEnd> find_zip_end(std::string_view tail, uint64_t archive_size) {
    if (tail.size() < 22 || tail.size() > archive_size) return std::nullopt;
    const uint64_t tail_start = archive_size - tail.size();
    // The last end record whose comment reaches exactly to the end of the archive.
    for (size_t at = tail.size() - 22;; --at) {
        // With a 5-byte comment in a 100-byte tail the record starts at 73, and 73 + 22 + 5 gives
        // 100.
        if (u32(tail, at) == kEndSignature && at + 22 + u16(tail, at + 20) == tail.size()) {
            ZipEnd end{u32(tail, at + 16), u32(tail, at + 12), u16(tail, at + 10)};
            // A field of all ones means the real value stands in the ZIP64 record; without that
            // record the directory's place is unknown, so the search ends with nullopt.
            const bool wide = end.directory_offset == 0xFFFFFFFF ||
                              end.directory_size == 0xFFFFFFFF || end.entries == 0xFFFF;
            if (at >= 20) {
                if (auto end64 = read_end64(tail, tail_start, at - 20))
                    end = *end64;
                else if (wide)
                    return std::nullopt;
            } else if (wide) {
                return std::nullopt;
            }
            // Comparing the size with what is left after the offset, instead of adding the two,
            // keeps huge values from wrapping past the check.
            if (end.directory_offset > archive_size ||
                end.directory_size > archive_size - end.directory_offset)
                return std::nullopt;
            return end;
        }
        if (at == 0) return std::nullopt;
    }
}

std::optional<std::vector<ZipEntryInfo>> read_zip_directory(std::string_view directory,
                                                            const ZipEnd& end) {
    if (directory.size() != end.directory_size) return std::nullopt;
    std::vector<ZipEntryInfo> entries;
    // Every entry takes at least 46 bytes: a count beyond that is a lie, not a reason to reserve.
    if (end.entries > directory.size() / 46) return std::nullopt;
    entries.reserve(static_cast<size_t>(end.entries));
    size_t at = 0;
    while (at < directory.size()) {
        if (directory.size() - at < 46 || u32(directory, at) != kEntrySignature)
            return std::nullopt;
        const size_t name_length = u16(directory, at + 28);
        const size_t extra_length = u16(directory, at + 30);
        const size_t comment_length = u16(directory, at + 32);
        // Each length is at most 65535, so one check of the sum covers name, extra field and
        // comment before they are read.
        const size_t next = at + 46 + name_length + extra_length + comment_length;
        if (next > directory.size()) return std::nullopt;
        ZipEntryInfo entry;
        entry.flags = u16(directory, at + 8);
        entry.method = u16(directory, at + 10);
        entry.crc = u32(directory, at + 16);
        entry.compressed_size = u32(directory, at + 20);
        entry.size = u32(directory, at + 24);
        entry.header_offset = u32(directory, at + 42);
        entry.name = directory.substr(at + 46, name_length);
        const uint32_t mode = u32(directory, at + 38) >> 16;
        // The upper half of the attributes is read as a Unix mode only when the entry was made on
        // Unix. A mode of 0100755 passes; a directory's 0040755 and a plain 0100644 do not.
        entry.owner_executable = static_cast<uint8_t>(u16(directory, at + 4) >> 8) == kMadeOnUnix &&
                                 (mode & 0170000) == 0100000 && (mode & 0100) != 0;
        // The ZIP64 extra field holds, in this order, the values whose fields are all ones.
        std::string_view extra = directory.substr(at + 46 + name_length, extra_length);
        while (extra.size() >= 4) {
            const uint16_t id = u16(extra, 0);
            const size_t length = u16(extra, 2);
            if (length > extra.size() - 4) return std::nullopt;
            if (id == kZip64Extra) {
                std::string_view field = extra.substr(4, length);
                size_t pos = 0;
                for (uint64_t* value :
                     {&entry.size, &entry.compressed_size, &entry.header_offset}) {
                    // Only fields of all ones take up room in the extra field: when size and
                    // header offset are such but the compressed size is not, the size is read at
                    // byte 0 and the offset at byte 8.
                    if (*value != 0xFFFFFFFF) continue;
                    if (field.size() - pos < 8) return std::nullopt;
                    *value = u64(field, pos);
                    pos += 8;
                }
            }
            extra.remove_prefix(4 + length);
        }
        entries.push_back(std::move(entry));
        at = next;
    }
    // The loop follows the bytes, not the declared count, so a directory with too few or too many
    // entries is found out here.
    if (entries.size() != end.entries) return std::nullopt;
    return entries;
}

}  // namespace BraskLauncher::archive
