#include "platform/Process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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

// In the child, before exec: every descriptor past the standard three is closed by the exec (the
// launcher's sockets, pipes and open files are none of the program's business).
void close_on_exec_from_3(long open_max) {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (long fd = 3; fd < open_max; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// Forks a program and reports whether exec succeeded. With `detach`, a middle child exits at
// once so that the program is adopted by init and never becomes our zombie; otherwise the caller
// gets the program's pid to watch.
std::expected<pid_t, std::error_code> spawn(const std::string& file,
                                            const std::vector<std::string>& args,
                                            const char* working_folder, bool detach) {
    // Everything the child needs is prepared before fork: only async-signal-safe calls follow it.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const long open_max = std::min(::sysconf(_SC_OPEN_MAX), 1L << 16);
    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    auto report_and_exit = [&](int e) {
        (void)!::write(status_pipe[1], &e, sizeof e);
        ::_exit(127);
    };
    pid_t child = ::fork();
    if (child < 0) {
        int e = errno;
        ::close(status_pipe[0]);
        ::close(status_pipe[1]);
        return std::unexpected(std::error_code(e, std::system_category()));
    }
    if (child == 0) {
        // The launcher leaves Ctrl+C and SIGTERM blocked to its interrupt watch, with a handler
        // that writes to the watch: the program gets them as any program does.
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        ::sigaction(SIGINT, &default_action, nullptr);
        ::sigaction(SIGTERM, &default_action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setsid();
        if (detach) {
            pid_t grandchild = ::fork();
            if (grandchild < 0) report_and_exit(errno);
            if (grandchild > 0) ::_exit(0);
        }
        if (working_folder && ::chdir(working_folder) != 0) report_and_exit(errno);
        close_on_exec_from_3(open_max);
        ::execv(file.c_str(), argv.data());
        report_and_exit(errno);
    }
    ::close(status_pipe[1]);
    if (detach) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(status_pipe[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(status_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        if (!detach) ::waitpid(child, nullptr, 0);
        return std::unexpected(std::error_code(child_errno, std::system_category()));
    }
    return child;
}

}  // namespace

ChildProcess::~ChildProcess() = default;

bool ChildProcess::program_has_exited() {
    if (m_handle <= 0) return true;
    int status = 0;
    if (::waitpid(m_handle, &status, WNOHANG) != m_handle) return false;
    m_handle = kNoHandle;
    if (WIFEXITED(status)) m_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) m_status = 128 + WTERMSIG(status);
    return true;
}

// The program leads its own process group, which everything it starts joins unless it asks
// otherwise; the group's number stays taken while any member lives.
bool ChildProcess::group_has_ended() {
    if (m_group <= 0) return true;
    if (::kill(-m_group, 0) == 0 || errno != ESRCH) return false;
    m_group = kNoHandle;
    return true;
}

bool ChildProcess::has_exited() {
    // The program first: until it is collected, its zombie still counts as a member.
    return program_has_exited() && group_has_ended();
}

int ChildProcess::wait() {
    if (m_handle > 0) {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(m_handle, &status, 0)) < 0 && errno == EINTR) {
        }
        if (r == m_handle) {
            if (WIFEXITED(status)) m_status = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) m_status = 128 + WTERMSIG(status);
        }
        m_handle = kNoHandle;
    }
    // The members left are not our children: nothing to wait on but their absence.
    while (!group_has_ended()) ::usleep(20'000);
    return m_status;
}

void ChildProcess::kill() {
    if (m_group > 0) {
        ::kill(-m_group, SIGKILL);
    } else if (m_handle > 0) {
        ::kill(m_handle, SIGKILL);
    }
}

std::expected<ChildProcess, std::error_code> start_process(const StartOptions& options) {
    std::string folder = options.working_folder.string();
    auto pid = spawn(options.program.string(), options.args, folder.c_str(), false);
    if (!pid) return std::unexpected(pid.error());
    return ChildProcess(*pid, *pid);
}

std::error_code start_program_detached(const std::filesystem::path& program,
                                       const std::filesystem::path& working_folder) {
    std::string folder = working_folder.string();
    auto pid = spawn(program.string(), {}, folder.c_str(), true);
    return pid ? std::error_code() : pid.error();
}

namespace {

// Starts a program found on the search path with the given arguments and does not wait for it.
// Nobody watches it, and it never lingers as a zombie.
std::error_code start_detached(const std::string& program, const std::vector<std::string>& args) {
    auto file = find_on_path(program);
    if (!file) return {ENOENT, std::system_category()};
    auto pid = spawn(*file, args, nullptr, true);
    return pid ? std::error_code() : pid.error();
}

}  // namespace

std::error_code open_folder(const std::filesystem::path& folder) {
    return start_detached("xdg-open", {folder.string()});
}

std::error_code open_address(const std::string& address) {
    return start_detached("xdg-open", {address});
}

}  // namespace BraskLauncher::platform
