#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace BraskLauncher::platform {

// Starts a program found on the search path with the given arguments and does not wait for it.
// Nobody watches it, and it never lingers as a zombie. Fails when it cannot be started.
std::error_code start_detached(const std::string& program, const std::vector<std::string>& args);

// A started program that the launcher watches until it ends.
class ChildProcess {
  public:
    explicit ChildProcess(int pid) : m_pid(pid) {}
    ChildProcess(ChildProcess&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess() = default;  // the program goes on running; it is not stopped

    // Without waiting: has the program ended? Its exit status is collected, so it leaves no
    // zombie. A failed question counts as "still running".
    bool has_exited();

  private:
    int m_pid;
};

struct StartOptions {
    std::filesystem::path program;
    std::vector<std::string> args;  // each reaches the program unchanged, no shell
    std::filesystem::path working_folder;
};

// Starts a program (the caller has made it executable). Fails when it cannot be started.
std::expected<ChildProcess, std::error_code> start_process(const StartOptions& options);

// Starts a program nobody watches, in a working folder, without arguments.
std::error_code start_program_detached(const std::filesystem::path& program,
                                       const std::filesystem::path& working_folder);

// Hands a folder or a web address to the desktop's opener (the file manager or the browser).
std::error_code open_with_desktop(const std::string& target);

}  // namespace BraskLauncher::platform
