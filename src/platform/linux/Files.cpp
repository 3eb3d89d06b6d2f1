/*
 * Replaces, creates, links, renames and reads files by path, reporting failures as error codes
 * taken from errno. Two ways of writing stand side by side: replace_file builds a complete file
 * beside the old one and renames it over, while OutputFile truncates and writes in place through a
 * descriptor it owns. Both readers only choose the open flags, then hand the descriptor to
 * read_open_file, which checks the file's type and size and closes it.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/linux/Io.h"

namespace BraskLauncher::platform {
namespace {

using posix::last_error;
using posix::write_all;

}  // namespace

// The new content gets its own file and takes the real name by rename, so a reader finds the old
// file or the whole new one. The first error is the one returned, each later step is skipped once
// there is one, and the temporary file is then removed.
std::error_code replace_file(const std::filesystem::path& path, std::string_view bytes,
                             FileAccess access) {
    // Being in the same folder keeps the temporary file on the same file system, which rename
    // needs.
    std::string temp = path.string() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());  // created with mode 0600
    if (fd < 0) return last_error();
    std::error_code error;
    if (access == FileAccess::Shared && ::fchmod(fd, 0644) != 0) error = last_error();
    if (!error) error = write_all(fd, bytes);
    // The data must be on the disk before the rename; otherwise a power cut could leave the real
    // name on an incomplete file.
    if (!error && ::fsync(fd) != 0) error = last_error();
    // Closes after a failure too, but a close error counts only when nothing failed before it.
    if (::close(fd) != 0 && !error) error = last_error();
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = last_error();
    if (error) ::unlink(temp.c_str());
    return error;
}

std::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path,
                                                              Kind kind, bool replace_link) {
    mode_t mode = kind == Kind::Private ? 0600 : kind == Kind::Executable ? 0755 : 0644;
    // Without replace_link a link is followed, and the file it points to is truncated and written.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (replace_link ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags, mode);
    // O_NOFOLLOW reports a link at the last part of the path as ELOOP. The unlink takes away the
    // link and not its target, and the second open keeps the flag, so a link put back meanwhile is
    // an error and is not followed.
    if (fd < 0 && replace_link && errno == ELOOP) {
        ::unlink(path.c_str());
        fd = ::open(path.c_str(), flags, mode);
    }
    if (fd < 0) return std::unexpected(last_error());
    // An existing file keeps its old mode on opening; the kind decides it now.
    ::fchmod(fd, mode);
    return OutputFile(fd);
}

std::expected<std::filesystem::path, std::error_code> make_private_folder(
    const std::filesystem::path& parent, std::string_view prefix) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(last_error());  // mode 0700
    return std::filesystem::path(pattern);
}

std::filesystem::path temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

// A rename over the program's file only changes what the name refers to; the running process keeps
// the old file until it ends.
bool running_program_can_be_replaced() {
    return true;
}

std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

bool same_entry_name(std::string_view a, std::string_view b) {
    return a == b;
}

std::error_code add_name(const std::filesystem::path& existing,
                         const std::filesystem::path& new_name) {
    // Unlike rename, link does not replace: it fails with EEXIST when the new name is taken.
    if (::link(existing.c_str(), new_name.c_str()) != 0) return last_error();
    return {};
}

bool is_runnable_program(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG
    // check then turns it down.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    char head[4] = {};
    // Two bytes are enough for "#!", and the zeroed buffer keeps a short file from passing as ELF:
    // with three bytes read, head[3] stays 0 and the four-byte comparison fails.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              ::read(fd, head, 4) >= 2 &&
              (std::string_view(head, 4) ==
                   "\x7f"
                   "ELF" ||
               std::string_view(head, 2) == "#!");
    ::close(fd);
    return ok;
}

namespace {

// The whole content of the regular file open as `fd`, which is closed.
std::expected<std::string, std::error_code> read_open_file(int fd, uint64_t limit,
                                                           bool protected_file) {
    std::string bytes;
    std::error_code error;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = last_error();
    } else if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                         : std::errc::invalid_argument);
    } else if (protected_file &&
               ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH) ||
                ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid()))) {
        // A protected file must belong to this user or to root, must not be writable by everyone,
        // and may be group-writable only for the process's own group. Mode 0664 with that group
        // passes, 0666 does not.
        error = std::make_error_code(std::errc::operation_not_permitted);
    } else {
        char block[65536];
        while (true) {
            ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = last_error();
                break;
            }
            if (n == 0) break;
            // Checked before appending, so the string never outgrows the limit: with a limit of
            // 100, a file of 100 bytes is returned and one of 101 fails. Counting what was read
            // also covers a file that grows during the loop.
            if (bytes.size() + static_cast<size_t>(n) > limit) {
                error = std::make_error_code(std::errc::file_too_large);
                break;
            }
            bytes.append(block, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (error) return std::unexpected(error);
    return bytes;
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      uint64_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(last_error());
    return read_open_file(fd, limit, false);
}

std::expected<std::string, std::error_code> read_protected_file(const std::filesystem::path& path,
                                                                uint64_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(last_error());
    return read_open_file(fd, limit, true);
}

std::error_code check_readable(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    ::close(fd);
    return {};
}

// The source is left with -1, which its close() treats as nothing to do.
OutputFile::OutputFile(OutputFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

// An error from closing is lost here; a caller that needs it calls close() first.
OutputFile::~OutputFile() {
    (void)close();
}

std::error_code OutputFile::write(std::string_view bytes) {
    return write_all(m_handle, bytes);
}

std::error_code OutputFile::close() {
    if (m_handle < 0) return {};
    // The handle is cleared before the result is known, so a failed close is not tried again on a
    // number the system may have given to another file.
    int rc = ::close(std::exchange(m_handle, -1));
    return rc == 0 ? std::error_code() : last_error();
}

std::string error_text(const std::error_code& error) {
    return error.message();
}

std::string errno_text(int error_number) {
    return error_text({error_number, std::system_category()});
}

}  // namespace BraskLauncher::platform
