#include "platform/Process.h"

#include "platform/windows/Win.h"

namespace BraskLauncher::platform {
namespace {

// One argument as the C runtime's command-line parser reads it back (the rules of
// CommandLineToArgvW): quoted when it is empty or holds white space or a quote; backslashes are
// doubled where they come before a quote, including the closing one.
void append_argument(std::wstring& line, std::wstring_view arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

struct Started {
    HANDLE process;
    HANDLE thread;
};

// Starts a program with its arguments. `application` empty: the first word of the command line
// is looked up the way Windows does (system folders, then PATH).
std::expected<Started, std::error_code> create(const std::wstring& application,
                                               const std::wstring& program_word,
                                               const std::vector<std::string>& args,
                                               const std::filesystem::path& working_folder) {
    std::wstring line;
    append_argument(line, program_word);
    for (const std::string& arg : args) append_argument(line, win::widen(arg));
    std::wstring folder = working_folder.empty() ? std::wstring() : working_folder.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // No handle of the launcher is inherited; the program gets a process group of its own so
    // that a Ctrl+C meant for the launcher's console does not end it.
    if (!::CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr,
                          nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
                          nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return std::unexpected(win::last_error());
    }
    return Started{info.hProcess, info.hThread};
}

std::error_code start_and_forget(const std::wstring& application, const std::wstring& word,
                                 const std::vector<std::string>& args,
                                 const std::filesystem::path& working_folder) {
    auto started = create(application, word, args, working_folder);
    if (!started) return started.error();
    // Windows keeps no zombie: closing the handles is all it takes to let the program go.
    ::CloseHandle(started->thread);
    ::CloseHandle(started->process);
    return {};
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (m_handle) ::CloseHandle(m_handle);
}

bool ChildProcess::has_exited() {
    if (!m_handle) return true;
    if (::WaitForSingleObject(m_handle, 0) != WAIT_OBJECT_0) return false;
    ::CloseHandle(std::exchange(m_handle, kNoHandle));
    return true;
}

int ChildProcess::wait() {
    if (!m_handle || ::WaitForSingleObject(m_handle, INFINITE) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(m_handle, &code);
    ::CloseHandle(std::exchange(m_handle, kNoHandle));
    return known ? static_cast<int>(code) : -1;
}

void ChildProcess::kill() {
    if (m_handle) ::TerminateProcess(m_handle, 137);
}

std::expected<ChildProcess, std::error_code> start_process(const StartOptions& options) {
    auto started = create(options.program.wstring(), options.program.wstring(), options.args,
                          options.working_folder);
    if (!started) return std::unexpected(started.error());
    ::CloseHandle(started->thread);
    return ChildProcess(started->process);
}

std::error_code start_program_detached(const std::filesystem::path& program,
                                       const std::filesystem::path& working_folder) {
    return start_and_forget(program.wstring(), program.wstring(), {}, working_folder);
}

std::error_code start_detached(const std::string& program, const std::vector<std::string>& args) {
    return start_and_forget({}, win::widen(program), args, {});
}

std::error_code open_folder(const std::filesystem::path& folder) {
    return start_detached("explorer", {folder.string()});
}

std::error_code open_address(const std::string& address) {
    return start_detached("rundll32", {"url.dll,FileProtocolHandler", address});
}

}  // namespace BraskLauncher::platform
