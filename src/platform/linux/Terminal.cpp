/*
 * Answers for the terminal on standard error, so redirecting standard output changes nothing here.
 */
#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace BraskLauncher::platform {

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

Utf8Console::Utf8Console() = default;

void Utf8Console::restore() {
    m_previous = 0;  // Linux terminals speak UTF-8: nothing was changed
}

int terminal_columns() {
    winsize size{};
    // A terminal may report zero columns; that too falls back to 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace BraskLauncher::platform
