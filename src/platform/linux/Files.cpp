#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace BraskLauncher::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace

std::error_code replace_file(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
    std::string temp = path.string() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());  // created with mode 0600
    if (fd < 0) return last_error();
    std::error_code error;
    if (access == FileAccess::Shared && ::fchmod(fd, 0644) != 0) error = last_error();
    if (!error) error = write_all(fd, bytes);
    if (!error && ::fsync(fd) != 0) error = last_error();
    if (::close(fd) != 0 && !error) error = last_error();
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = last_error();
    if (error) ::unlink(temp.c_str());
    return error;
}

std::error_code write_file(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return last_error();
    std::error_code error = write_all(fd, bytes);
    if (::close(fd) != 0 && !error) error = last_error();
    return error;
}

std::string error_text(const std::error_code& error) { return error.message(); }

std::string errno_text(int error_number) { return error_text({error_number, std::system_category()}); }

}  // namespace BraskLauncher::platform
