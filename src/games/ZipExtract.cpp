/*
 * Unpacks a ZIP archive through libzip, one entry at a time in index order. An entry is first
 * checked for its compression and encryption, then opened, and only then is its name tested and
 * joined to the destination. It becomes a directory or a file streamed through a buffer. A bad
 * entry or a failed write ends the run, whereas a name that leaves the destination skips just that
 * entry.
 */
#include "games/ZipExtract.h"

#include <zip.h>

#include <memory>
#include <vector>

#include "games/GameNames.h"
#include "platform/Files.h"

namespace BraskLauncher {
namespace {

constexpr std::string_view kInvalidPackage = "Il pacchetto scaricato non e valido.";
constexpr size_t kReadBlock = 8192;
// Must hold at least one `kReadBlock`: flushing only empties the buffer, so a smaller one would be
// overrun by the next read.
constexpr size_t kWriteBuffer = 256 * 1024;

// Discarding closes the archive without writing anything back to the package.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

std::string write_error(std::string_view detail) { return with_detail("Errore di scrittura: {}", detail); }

// Shared by the name check and the directory test, so both split names alike on every platform.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// The owner's execute bit of an entry made on a Unix system, if it has one.
bool has_owner_execute(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    constexpr zip_uint32_t kOwnerExecute = 0100;  // in the Unix mode of the upper 16 bits
    // Other systems give the upper bits no Unix meaning, so their entries count as not executable.
    // For a Unix entry with attributes 0x81ED0000, the shift gives mode 0100755, whose 0100 bit is
    // set.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kOwnerExecute) != 0;
}

Result<void> extract_file(zip_t* archive, zip_uint64_t index, zip_file_t* entry, const std::filesystem::path& out) {
    std::error_code error;
    // An archive need not list a file's folders as entries of their own, so they are made here;
    // existing ones are no error.
    if (out.has_parent_path()) {
        std::filesystem::create_directories(out.parent_path(), error);
        if (error) return fail(write_error(platform::error_text(error)));
    }
    // Links and special modes are never recreated: every entry becomes a plain file, executable
    // by its owner only when the archive says so, and a link in its place is replaced.
    auto kind = has_owner_execute(archive, index) ? platform::OutputFile::Kind::Executable
                                                  : platform::OutputFile::Kind::Regular;
    auto file = platform::OutputFile::create(out, kind, /*replace_link=*/true);
    if (!file) return fail(write_error(platform::error_text(file.error())));

    // Entries are read in 8 KiB blocks and written in larger runs, so big files take few writes.
    std::vector<char> buffer(kWriteBuffer);
    size_t filled = 0;
    Result<void> result;
    while (true) {
        // Flushes when a full block may no longer fit. After 32 full reads `filled` is 262144 and
        // no room is left; short reads can trigger it earlier.
        if (buffer.size() - filled < kReadBlock) {
            if (auto error = file->write(std::string_view(buffer.data(), filled))) {
                result = fail(write_error(platform::error_text(error)));
                break;
            }
            filled = 0;
        }
        // Reading goes on until zero because libzip compares the CRC-32 at the end of the data; a
        // mismatch arrives as a negative count.
        zip_int64_t n = zip_fread(entry, buffer.data() + filled, kReadBlock);
        if (n < 0) {
            result = fail(write_error(zip_file_strerror(entry)));
            break;
        }
        if (n == 0) {
            if (auto error = file->write(std::string_view(buffer.data(), filled))) {
                result = fail(write_error(platform::error_text(error)));
            }
            break;
        }
        filled += static_cast<size_t>(n);
    }
    // The file is closed after a failure too, but a close error is reported only when nothing
    // failed earlier.
    if (auto error = file->close(); error && result) result = fail(write_error(platform::error_text(error)));
    return result;
}

}  // namespace

bool is_enclosed_entry_name(std::string_view name) {
    // Calls taking C strings would stop at the NUL and use a shorter name than the one checked.
    if (name.find('\0') != std::string_view::npos) return false;
    if (!name.empty() && is_separator(name[0])) return false;  // rooted, or a \\server prefix
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return false;  // a drive prefix
    }
    // Counts how many components deep the path is. "a/../b" goes 1, 0, 1 and passes; "a/../../b"
    // meets its second ".." at depth 0 and is refused. Empty parts and "." change nothing.
    int depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (depth == 0) return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

Result<void> extract_zip(const std::filesystem::path& package, const std::filesystem::path& destination) {
    // Tested apart from `zip_open`, so a file that cannot be read gives the system's reason rather
    // than the invalid package message.
    if (auto error = platform::check_readable(package)) {
        return fail(with_detail("Impossibile aprire il pacchetto: {}", platform::error_text(error)));
    }
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) return fail(std::string(kInvalidPackage));

    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Only stored and deflate entries, never encrypted ones.
        if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_COMP_METHOD) ||
            (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) ||
            ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)) {
            return fail(std::string(kInvalidPackage));
        }
        // Opened before the name is tested, so an entry that cannot be opened fails the package
        // even if its name would be skipped.
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), i, 0));
        if (!entry) return fail(std::string(kInvalidPackage));

        std::string_view name = stat.name;
        if (!is_enclosed_entry_name(name)) continue;
        std::filesystem::path out = join_relative(destination, name);
        // A trailing separator marks a directory; any data in such an entry is ignored.
        if (!name.empty() && is_separator(name.back())) {
            std::error_code created;
            std::filesystem::create_directories(out, created);
            if (created) return fail(write_error(platform::error_text(created)));
            continue;
        }
        if (auto written = extract_file(archive.get(), i, entry.get(), out); !written) return written;
    }
    return {};
}

}  // namespace BraskLauncher
