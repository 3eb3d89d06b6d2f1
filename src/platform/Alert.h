#pragma once

// Telling the person who started a program why it cannot go on.

#include <string_view>

namespace BraskLauncher::platform {

// Shows a fatal start-up error where the person sees it: on Windows a message box titled
// "Tandrel" as well (a window program has no console there); standard error everywhere.
void show_fatal_error(std::string_view text);

}  // namespace BraskLauncher::platform
