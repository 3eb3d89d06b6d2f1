#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/NativeHandle.h"

namespace BraskLauncher::platform {

// A started program that the launcher watches until it ends, together with every program it
// starts: a game started through a small stub, a wrapper or a restart of itself runs until the last
// of them ends.
class ChildProcess {
  public:
    ChildProcess(NativeHandle process, NativeHandle group) : m_handle(process), m_group(group) {}
    ChildProcess(ChildProcess&& other) noexcept
        : m_handle(std::exchange(other.m_handle, kNoHandle)),
          m_group(std::exchange(other.m_group, kNoHandle)),
          m_status(other.m_status) {}
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();  // the programs go on running; they are not stopped

    // Without waiting: have the program and everything it started ended? The program's exit
    // status is collected as soon as it ends, so it leaves no zombie. A failed question counts as
    // "still running".
    bool has_exited();

    // Waits for the program and everything it started to end and gives the program's exit status
    // (on POSIX systems 128 + the signal's number when a signal ended it); -1 when it is not known.
    int wait();

    // Ends the program and everything it started at once, as a kill from outside would.
    void kill();

  private:
    bool program_has_exited();
    bool group_has_ended();

    NativeHandle m_handle;  // the program: its process id on POSIX systems
    // What it started: its process group on POSIX systems (the program leads a session of its
    // own), a job object on Windows; none when the system would not make one.
    NativeHandle m_group;
    int m_status = -1;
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
