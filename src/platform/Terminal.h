#pragma once

namespace BraskLauncher::platform {

// True when standard error goes to a terminal (a person watching), not to a file or a pipe.
bool stderr_is_terminal();

// The width of the terminal standard error goes to, in characters; 80 when it cannot be told.
int terminal_columns();

}  // namespace BraskLauncher::platform
