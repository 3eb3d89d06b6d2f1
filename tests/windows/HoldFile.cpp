// Stands in for an antivirus or a second program: holds a file open without sharing it for
// writing or deletion.
//
//   hold_file PATH MILLISECONDS READY-FILE
//
// opens PATH (made when missing), then creates READY-FILE, keeps PATH open for MILLISECONDS (for
// ever when negative) and exits.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    HANDLE held = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    HANDLE ready = ::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    ::CloseHandle(ready);
    const long ms = std::wcstol(argv[2], nullptr, 10);
    ::Sleep(ms < 0 ? INFINITE : static_cast<DWORD>(ms));
    ::CloseHandle(held);
    return 0;
}
