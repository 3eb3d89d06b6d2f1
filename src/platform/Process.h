#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/NativeHandle.h"

namespace BraskLauncher::platform {

// A started program that the launcher watches until it ends.
class ChildProcess {
  public:
    explicit ChildProcess(NativeHandle process) : m_handle(process) {}
    ChildProcess(ChildProcess&& other) noexcept
        : m_handle(std::exchange(other.m_handle, kNoHandle)) {}
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();  // the program goes on running; it is not stopped

    // Without waiting: has the program ended? Its exit status is collected, so it leaves no
    // zombie. A failed question counts as "still running".
    bool has_exited();

    // Waits for the program to end and gives its exit status (on POSIX systems 128 + the signal's
    // number when a signal ended it); -1 when it is not known.
    int wait();

    // Ends the program at once, as a kill from outside would.
    void kill();

  private:
    NativeHandle m_handle;  // the process id on POSIX systems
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

// Shows a folder in the desktop's file manager.
std::error_code open_folder(const std::filesystem::path& folder);

// Opens a web address with the desktop's browser.
std::error_code open_address(const std::string& address);

}  // namespace BraskLauncher::platform
