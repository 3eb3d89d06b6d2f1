#include "platform/Process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

namespace BraskLauncher::platform {
namespace {

std::optional<std::string> find_on_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::error_code start_detached(const std::string& program, const std::vector<std::string>& args) {
    auto file = find_on_path(program);
    if (!file) return {ENOENT, std::system_category()};

    // Everything the child needs is prepared before fork: only async-signal-safe calls follow it.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The exec status comes back through a close-on-exec pipe: EOF means the program started.
    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0) return {errno, std::system_category()};

    // Double fork: the middle child exits at once and is reaped here, so the program is adopted
    // by init and never becomes our zombie.
    pid_t middle = ::fork();
    if (middle < 0) {
        int e = errno;
        ::close(status_pipe[0]);
        ::close(status_pipe[1]);
        return {e, std::system_category()};
    }
    if (middle == 0) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv(file->c_str(), argv.data());
            int e = errno;
            (void)!::write(status_pipe[1], &e, sizeof e);
            ::_exit(127);
        }
        if (grandchild < 0) {
            int e = errno;
            (void)!::write(status_pipe[1], &e, sizeof e);
        }
        ::_exit(0);
    }
    ::close(status_pipe[1]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(status_pipe[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(status_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno)) return {child_errno, std::system_category()};
    return {};
}

std::error_code open_with_desktop(const std::string& target) {
    return start_detached("xdg-open", {target});
}

}  // namespace BraskLauncher::platform
