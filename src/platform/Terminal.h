#pragma once

namespace BraskLauncher::platform {

// True when standard error goes to a terminal (a person watching), not to a file or a pipe.
bool stderr_is_terminal();

// Makes a console that standard output or error goes to show UTF-8 text as such (Windows'
// consoles start with an old code page); nothing changes for files, pipes, or on Linux.
void use_utf8_console();

// The width of the terminal standard error goes to, in characters; 80 when it cannot be told.
int terminal_columns();

}  // namespace BraskLauncher::platform
