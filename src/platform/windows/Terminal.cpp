/*
 * Asks the Windows console about the standard streams, and switches its output to UTF-8 until
 * restore() puts the earlier code page back.
 */
#include "platform/Terminal.h"

#include <utility>

#include "platform/windows/Win.h"

namespace BraskLauncher::platform {

bool stderr_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

Utf8Console::Utf8Console() {
    DWORD mode = 0;
    if (!::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
        !::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) {
        return;
    }
    const UINT previous = ::GetConsoleOutputCP();
    // m_previous is set only once the switch has succeeded, so restore() has nothing to undo on a
    // console already in UTF-8.
    if (previous != 0 && previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        m_previous = previous;
}

void Utf8Console::restore() {
    if (m_previous != 0) ::SetConsoleOutputCP(std::exchange(m_previous, 0));
}

int terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // Both edges are inclusive: 0 to 119 gives 120 columns.
        int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

}  // namespace BraskLauncher::platform
