#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/NativeHandle.h"

namespace BraskLauncher::platform {

enum class FileAccess { Shared, OwnerOnly };

// Writes the bytes to a temporary file in the same folder, flushes it and renames it over `path`,
// so a crash leaves either the old or the new file, never a cut one.
std::error_code replace_file(const std::filesystem::path& path, std::string_view bytes,
                             FileAccess access);

// Creates the file or replaces its content with the bytes (no flush to disk).
std::error_code write_file(const std::filesystem::path& path, std::string_view bytes);

// A file being written, created or emptied on opening. Writes are whole: an interrupted write
// is resumed. The file is closed when the object goes, if `close` was not called.
class OutputFile {
  public:
    enum class Kind {
        Regular,     // readable by everyone, written by the owner
        Executable,  // the same, and executable
        Private,     // readable by the owner only
    };

    // `replace_link`: a link at the path is replaced by the new file, never written through.
    static std::expected<OutputFile, std::error_code> create(const std::filesystem::path& path,
                                                             Kind kind, bool replace_link = false);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    std::error_code write(std::string_view bytes);
    std::error_code close();

  private:
    explicit OutputFile(NativeHandle file) : m_handle(file) {}
    NativeHandle m_handle;
};

// A new folder that only its owner may enter, with a fresh name "<prefix>XXXXXX" in `parent`
// (never one that somebody else could have made first).
std::expected<std::filesystem::path, std::error_code> make_private_folder(
    const std::filesystem::path& parent, std::string_view prefix);

// The system's folder for temporary files (it may not exist yet).
std::filesystem::path temp_folder();

// Can another file be renamed over the file of a program that is running? (Linux: yes; Windows
// keeps a running program's file busy: it may be renamed, not replaced.)
bool running_program_can_be_replaced();

// Renames a file or folder by path, replacing a file at `to` (for the launcher's own program
// files; game folders are changed through Folder). On Windows a file that another program holds
// for a moment is waited for, as every rename and delete of Folder does.
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether two names of one folder stand for the same entry: Windows compares names without case,
// Linux byte for byte.
bool same_entry_name(std::string_view a, std::string_view b);

// Gives an existing file a second name (a hard link); fails where the file system has none.
std::error_code add_name(const std::filesystem::path& existing,
                         const std::filesystem::path& new_name);

// A program file that could be started: a regular file (not a link) that is not empty and starts
// like a program of this system.
bool is_runnable_program(const std::filesystem::path& path);

// The whole content of a regular file of at most `limit` bytes. Anything else (a folder, a device,
// a longer file: EFBIG) is an error, never a crash or an endless read.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      uint64_t limit);

// As `read_file`, for a file that decides what the program trusts: a link at the path is never
// followed (ELOOP), and a file that another account could change is refused (EPERM): on Linux one
// not owned by the current user or root, or writable by others (a group other than the user's
// own counts as others). On Windows, where access lists decide, only links are refused (a file
// the system compressed or keeps in a cloud is read as itself).
std::expected<std::string, std::error_code> read_protected_file(const std::filesystem::path& path,
                                                                uint64_t limit);

// Can the file be opened for reading? (Checked before a path is handed to a library.)
std::error_code check_readable(const std::filesystem::path& path);

// The system's description of an error, as shown after an Italian prefix.
std::string error_text(const std::error_code& error);
std::string errno_text(int error_number);

}  // namespace BraskLauncher::platform
