#include "platform/Process.h"

#include "platform/windows/Win.h"

namespace BraskLauncher::platform {
namespace {

// One argument as the C runtime's command-line parser reads it back (the rules of
// CommandLineToArgvW): quoted when it is empty or holds white space or a quote; backslashes are
// doubled where they come before a quote, including the closing one.
void append_argument(std::wstring& line, std::wstring_view arg, bool always_quoted = false) {
    if (!line.empty()) line += L' ';
    if (!always_quoted && !arg.empty() &&
        arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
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

// Inheritable copies of the launcher's standard handles, closed when the object goes: a started
// game inherits these and nothing else (never the launcher's sockets or files).
class StandardHandles {
  public:
    StandardHandles() {
        HANDLE* slots[] = {&m_input, &m_output, &m_error};
        const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            HANDLE handle = ::GetStdHandle(which[i]);
            if (!handle || handle == INVALID_HANDLE_VALUE) continue;
            HANDLE copy = nullptr;
            if (::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0,
                                  TRUE, DUPLICATE_SAME_ACCESS)) {
                *slots[i] = copy;
                m_list.push_back(copy);
            }
        }
    }
    StandardHandles(const StandardHandles&) = delete;
    StandardHandles& operator=(const StandardHandles&) = delete;
    ~StandardHandles() {
        for (HANDLE handle : m_list) ::CloseHandle(handle);
    }

    // Fills the start-up information; false when there is nothing to inherit.
    bool give(STARTUPINFOEXW& startup, LPPROC_THREAD_ATTRIBUTE_LIST attributes) {
        if (m_list.empty()) return false;
        if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         m_list.data(), m_list.size() * sizeof(HANDLE), nullptr,
                                         nullptr)) {
            return false;
        }
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = m_input;
        startup.StartupInfo.hStdOutput = m_output;
        startup.StartupInfo.hStdError = m_error;
        startup.lpAttributeList = attributes;
        return true;
    }

  private:
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    HANDLE m_error = nullptr;
    std::vector<HANDLE> m_list;
};

// A one-entry attribute list for CreateProcessW.
class AttributeList {
  public:
    AttributeList() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_bytes.resize(size);
        if (size && ::InitializeProcThreadAttributeList(get(), 1, 0, &size)) m_ready = true;
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (m_ready) ::DeleteProcThreadAttributeList(get());
    }
    explicit operator bool() const { return m_ready; }
    LPPROC_THREAD_ATTRIBUTE_LIST get() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_bytes.data());
    }

  private:
    std::vector<unsigned char> m_bytes;
    bool m_ready = false;
};

enum class Handles { None, Standard };

// Starts a program by its full path with its arguments.
std::expected<Started, std::error_code> create(const std::wstring& application,
                                               const std::vector<std::wstring>& args,
                                               const std::filesystem::path& working_folder,
                                               Handles handles, bool quote_arguments = false,
                                               DWORD flags = 0) {
    std::wstring line;
    append_argument(line, application);
    for (const std::wstring& arg : args) append_argument(line, arg, quote_arguments);
    std::wstring folder = working_folder.empty() ? std::wstring() : working_folder.wstring();
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    StandardHandles standard_handles;
    AttributeList attributes;
    const bool inherit = handles == Handles::Standard && attributes &&
                         standard_handles.give(startup, attributes.get());
    PROCESS_INFORMATION info{};
    // The program gets a process group of its own so that a Ctrl+C meant for the launcher's
    // console does not end it.
    if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, inherit,
                          flags | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP |
                              (inherit ? EXTENDED_STARTUPINFO_PRESENT : 0),
                          nullptr, folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                          &info)) {
        const DWORD code = ::GetLastError();
        // Where the system cannot start a program at a long path, it says so in its own words
        // rather than with a less telling error.
        if (application.size() >= MAX_PATH || folder.size() >= MAX_PATH - 12)
            return std::unexpected(
                std::error_code(ERROR_FILENAME_EXCED_RANGE, std::system_category()));
        return std::unexpected(win::to_error(code));
    }
    return Started{info.hProcess, info.hThread};
}

std::vector<std::wstring> wide_arguments(const std::vector<std::string>& args) {
    std::vector<std::wstring> wide;
    for (const std::string& arg : args) wide.push_back(win::widen(arg));
    return wide;
}

// A program of the system by its full path, so that a file of the same name in the launcher's
// folder or the current folder is never started in its place.
std::wstring system_program(bool in_system32, const wchar_t* name) {
    std::wstring folder(MAX_PATH, L'\0');
    UINT n = in_system32 ? ::GetSystemDirectoryW(folder.data(), MAX_PATH)
                         : ::GetWindowsDirectoryW(folder.data(), MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    folder.resize(n);
    return folder + L"\\" + name;
}

std::error_code start_and_forget(const std::wstring& application,
                                 const std::vector<std::wstring>& args,
                                 const std::filesystem::path& working_folder,
                                 bool quote_arguments = false) {
    if (application.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    auto started = create(application, args, working_folder, Handles::None, quote_arguments);
    if (!started) return started.error();
    // Windows keeps no zombie: closing the handles is all it takes to let the program go.
    ::CloseHandle(started->thread);
    ::CloseHandle(started->process);
    return {};
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (m_handle) ::CloseHandle(m_handle);
    if (m_group) ::CloseHandle(m_group);
}

bool ChildProcess::program_has_exited() {
    if (!m_handle) return true;
    if (::WaitForSingleObject(m_handle, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (::GetExitCodeProcess(m_handle, &code)) m_status = static_cast<int>(code);
    ::CloseHandle(std::exchange(m_handle, kNoHandle));
    return true;
}

// Every process the program starts joins its job, with no way out of it.
bool ChildProcess::group_has_ended() {
    if (!m_group) return true;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    // A job that cannot be asked leaves the program's own end as the answer.
    if (::QueryInformationJobObject(m_group, JobObjectBasicAccountingInformation, &info,
                                    sizeof info, nullptr) &&
        info.ActiveProcesses != 0) {
        return false;
    }
    ::CloseHandle(std::exchange(m_group, kNoHandle));
    return true;
}

bool ChildProcess::has_exited() {
    return program_has_exited() && group_has_ended();
}

int ChildProcess::wait() {
    if (m_handle) ::WaitForSingleObject(m_handle, INFINITE);
    program_has_exited();
    while (!group_has_ended()) ::Sleep(20);
    return m_status;
}

void ChildProcess::kill() {
    if (m_group) {
        ::TerminateJobObject(m_group, 137);
    } else if (m_handle) {
        ::TerminateProcess(m_handle, 137);
    }
}

std::expected<ChildProcess, std::error_code> start_process(const StartOptions& options) {
    // The game inherits the launcher's environment and standard handles. It starts suspended so
    // that it is in its job before it can start anything. The job has no limits: closing it
    // stops nothing, and nothing the game starts leaves it.
    auto started = create(options.program.wstring(), wide_arguments(options.args),
                          options.working_folder, Handles::Standard, false, CREATE_SUSPENDED);
    if (!started) return std::unexpected(started.error());
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    // Where the system cannot nest jobs (the launcher itself in a job of an older Windows), the
    // program alone is watched.
    if (job && !::AssignProcessToJobObject(job, started->process))
        ::CloseHandle(std::exchange(job, nullptr));
    if (::ResumeThread(started->thread) == static_cast<DWORD>(-1)) {
        const DWORD code = ::GetLastError();
        ::TerminateProcess(started->process, 1);
        ::CloseHandle(started->thread);
        ::CloseHandle(started->process);
        if (job) ::CloseHandle(job);
        return std::unexpected(win::to_error(code));
    }
    ::CloseHandle(started->thread);
    return ChildProcess(started->process, job);
}

std::error_code start_program_detached(const std::filesystem::path& program,
                                       const std::filesystem::path& working_folder) {
    return start_and_forget(program.wstring(), {}, working_folder);
}

std::error_code open_folder(const std::filesystem::path& folder) {
    // Quoted whatever it holds: explorer reads a comma as the end of its argument.
    return start_and_forget(system_program(false, L"explorer.exe"), {folder.wstring()}, {}, true);
}

std::error_code open_address(const std::string& address) {
    return start_and_forget(system_program(true, L"rundll32.exe"),
                            {L"url.dll,FileProtocolHandler", win::widen(address)}, {});
}

}  // namespace BraskLauncher::platform
