#include "archive/ZipExtract.h"

#include <zip.h>

#include <memory>
#include <vector>

#include "archive/PackageSource.h"
#include "core/CrashPoint.h"
#include "core/Messages.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace BraskLauncher::archive {
namespace {

constexpr std::string_view kInvalidPackage = messages::kInvalidPackage;
constexpr size_t kBuffer = size_t{256} * 1024;
constexpr uint64_t kWriteBackStep = uint64_t{8} << 20;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

std::string write_error(std::string_view detail) {
    return with_detail("Errore di scrittura: {}", detail);
}
std::string write_error(const std::error_code& error) {
    return write_error(platform::error_text(error));
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The Unix mode of an entry made on a Unix system (the upper 16 bits of its attributes), or 0.
zip_uint32_t unix_mode(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return 0;
    return system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
}

bool has_owner_execute(zip_t* archive, zip_uint64_t index) {
    constexpr zip_uint32_t kOwnerExecute = 0100;
    return (unix_mode(archive, index) & kOwnerExecute) != 0;
}

bool is_link(zip_t* archive, zip_uint64_t index) {
    constexpr zip_uint32_t kTypeMask = 0170000, kLink = 0120000;
    return (unix_mode(archive, index) & kTypeMask) == kLink;
}

// The folder part and the last component of an entry name.
std::pair<std::string_view, std::string_view> split_leaf(std::string_view name) {
    size_t at = name.find_last_of("/\\");
    if (at == std::string_view::npos) return {{}, name};
    return {name.substr(0, at), name.substr(at + 1)};
}

Result<platform::StagedFile> extract_file(zip_t* archive, zip_uint64_t index,
                                          const zip_stat_t& stat, zip_file_t* entry,
                                          const platform::Folder& destination,
                                          const platform::Folder* staging, std::string_view name) {
    auto [folder_part, leaf] = split_leaf(name);
    if (leaf == "." || leaf == "..")
        return fail(write_error(std::make_error_code(std::errc::is_a_directory)));
    auto folder = destination.make_folders(folder_part);
    if (!folder) return fail(write_error(folder.error()));
    // Links and special modes are never recreated: every entry becomes a plain file, executable
    // by its owner only when the archive says so.
    const uint64_t declared = stat.size;
    // A package that would fill the disk is refused before its first byte is written.
    if (auto space = folder->free_space(); space && declared > *space) {
        return fail(write_error(std::make_error_code(std::errc::no_space_on_device)));
    }
    auto mode = has_owner_execute(archive, index) ? platform::FileMode::Executable
                                                  : platform::FileMode::Regular;
    auto file = folder->stage_file(leaf, mode, {.staging = staging});
    if (!file) return fail(write_error(file.error()));

    // Entries are read straight into one large buffer, written when it is full: big files take
    // few reads and writes, and their write-back starts every few megabytes.
    std::vector<char> buffer(kBuffer);
    size_t filled = 0;
    uint64_t total = 0;
    uint64_t started = 0;  // bytes whose write-back has been started
    while (true) {
        if (filled == buffer.size()) {
            if (auto error = file->write(std::string_view(buffer.data(), filled)))
                return fail(write_error(error));
            filled = 0;
            crash_point("extract-write");
            if (total - started >= kWriteBackStep) {
                file->start_write_back();
                started = total;
            }
        }
        zip_int64_t n = zip_fread(entry, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) return fail(write_error(zip_file_strerror(entry)));
        if (n == 0) break;
        filled += static_cast<size_t>(n);
        total += static_cast<uint64_t>(n);
        // Data running past the size the archive declares is damage, not more file.
        if (total > declared) return fail(std::string(kInvalidPackage));
    }
    if (total != declared) return fail(std::string(kInvalidPackage));
    if (auto error = file->write(std::string_view(buffer.data(), filled)))
        return fail(write_error(error));
    file->start_write_back();
    return std::move(*file);
}

}  // namespace

bool is_enclosed_entry_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return false;
    if (!name.empty() && is_separator(name[0])) return false;  // rooted, or a \\server prefix
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return false;  // a drive prefix
    }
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
            // A device name would send the write to the device, not to a file.
            if (platform::is_reserved_name(part)) return false;
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

Result<void> extract_zip(const platform::InputFile& package, const platform::Folder& destination,
                         const platform::Folder* staging, LinkEntries links,
                         PendingFiles* pending) {
    if (!pending) {
        PendingFiles own;
        auto extracted = extract_zip(package, destination, staging, links, &own);
        if (!extracted) return extracted;
        return own.commit();
    }
    // Files that were complete before a failure are put in place all the same.
    auto stop = [&](std::string failure) -> Result<void> {
        (void)pending->commit();
        return fail(std::move(failure));
    };

    auto size = package.size();
    if (!size) {
        return stop(
            with_detail("Impossibile aprire il pacchetto: {}", platform::error_text(size.error())));
    }
    ZipArchive archive = open_package(package, *size, ZIP_RDONLY | ZIP_CHECKCONS);
    if (!archive) return stop(std::string(kInvalidPackage));

    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Only stored and deflate entries, never encrypted ones.
        if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_COMP_METHOD) || !(stat.valid & ZIP_STAT_SIZE) ||
            (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) ||
            ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)) {
            return stop(std::string(kInvalidPackage));
        }
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), i, 0));
        if (!entry) return stop(std::string(kInvalidPackage));

        std::string_view name = stat.name;
        if (!is_enclosed_entry_name(name)) continue;
        if (links == LinkEntries::Skip && is_link(archive.get(), i)) continue;
        if (!name.empty() && is_separator(name.back())) {
            auto created = destination.make_folders(name);
            if (!created) return stop(write_error(created.error()));
            continue;
        }
        auto written =
            extract_file(archive.get(), i, stat, entry.get(), destination, staging, name);
        if (!written) return stop(written.error());
        if (auto added = pending->add(std::move(*written)); !added) return added;
    }
    return {};
}

Result<void> extract_zip(const std::filesystem::path& package,
                         const std::filesystem::path& destination) {
    auto open_package = [&]() -> platform::SysResult<platform::InputFile> {
        auto folder =
            platform::Folder::open(package.parent_path().empty() ? "." : package.parent_path());
        if (!folder) return std::unexpected(folder.error());
        return folder->open_file(package.filename().string());
    };
    auto file = open_package();
    if (!file)
        return fail(
            with_detail("Impossibile aprire il pacchetto: {}", platform::error_text(file.error())));
    auto target = platform::Folder::create(destination);
    if (!target) return fail(write_error(target.error()));
    return extract_zip(*file, *target);
}

}  // namespace BraskLauncher::archive
