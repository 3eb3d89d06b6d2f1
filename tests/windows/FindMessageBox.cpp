// Waits up to 30 seconds for a message box titled "Tandrel", prints its text and presses its
// button. Exit status 0 when one was found, 1 otherwise.

#include <windows.h>

#include <cstdio>

int wmain() {
    for (int i = 0; i < 300; ++i) {
        HWND box = ::FindWindowW(L"#32770", L"Tandrel");
        if (box) {
            wchar_t text[2048] = L"";
            // The text of a message box is its static control 0xFFFF.
            ::GetDlgItemTextW(box, 0xFFFF, text, 2048);
            char utf8[8192] = "";
            ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
            std::printf("%s\n", utf8);
            std::fflush(stdout);
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            return 0;
        }
        ::Sleep(100);
    }
    return 1;
}
