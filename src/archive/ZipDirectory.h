#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BraskLauncher::archive {

// Reading a ZIP archive's central directory from bytes fetched out of its tail, so that single
// entries can be fetched by range without the whole archive.

// Where the central directory is, from the end record (ZIP64 included).
struct ZipEnd {
    uint64_t directory_offset = 0;
    uint64_t directory_size = 0;
    uint64_t entries = 0;
};

// One entry of the central directory.
struct ZipEntryInfo {
    std::string name;
    uint64_t header_offset = 0;  // of its local header
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
    bool owner_executable = false;  // a Unix mode with the owner's execute bit
};

// The bytes to fetch from the end of an archive to find its end record: the record, the longest
// comment and the ZIP64 locator and record before it.
inline constexpr uint64_t kZipTailBytes = 22 + 65535 + 20 + 56;

// Finds the end record in `tail`, the last bytes of an archive of `archive_size` bytes; nullopt
// when there is none or it points outside the archive.
std::optional<ZipEnd> find_zip_end(std::string_view tail, uint64_t archive_size);

// Reads the whole central directory (exactly `end.directory_size` bytes); nullopt when it is not
// one, or it holds another number of entries than the end record says.
std::optional<std::vector<ZipEntryInfo>> read_zip_directory(std::string_view directory,
                                                            const ZipEnd& end);

}  // namespace BraskLauncher::archive
