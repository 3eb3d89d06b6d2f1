// Stands in for a game (and for a new launcher) in the Windows tests: writes its arguments, one per
// line, to args.txt and its working folder to cwd.txt, both UTF-8 in the working folder, then
// stays running for the seconds written in seconds.txt there (none when it is missing). When
// restart.txt is there, it deletes it, starts itself again as a game's stub would and ends at once.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string narrow(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

bool write_lines(const wchar_t* name, int count, wchar_t** lines) {
    FILE* out = _wfopen(name, L"wb");
    if (!out) return false;
    for (int i = 0; i < count; ++i) std::fprintf(out, "%s\n", narrow(lines[i]).c_str());
    return std::fclose(out) == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (DeleteFileW(L"restart.txt")) {
        wchar_t self[MAX_PATH * 4];
        if (!GetModuleFileNameW(nullptr, self, MAX_PATH * 4)) return 3;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(self, GetCommandLineW(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started)) {
            return 3;
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return 0;
    }
    wchar_t folder[MAX_PATH * 4];
    if (!GetCurrentDirectoryW(MAX_PATH * 4, folder)) return 3;
    wchar_t* folder_line[] = {folder};
    if (!write_lines(L"args.txt", argc - 1, argv + 1) || !write_lines(L"cwd.txt", 1, folder_line))
        return 3;
    if (FILE* in = _wfopen(L"seconds.txt", L"rb")) {
        int seconds = 0;
        if (std::fscanf(in, "%d", &seconds) == 1 && seconds > 0)
            Sleep(static_cast<DWORD>(seconds) * 1000);
        std::fclose(in);
    }
    return 0;
}
