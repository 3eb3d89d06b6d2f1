#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace BraskLauncher::platform {

// Starts a program found on the search path with the given arguments and does not wait for it.
// Nobody watches it, and it never lingers as a zombie. Fails when it cannot be started.
std::error_code start_detached(const std::string& program, const std::vector<std::string>& args);

// Hands a folder or a web address to the desktop's opener (the file manager or the browser).
std::error_code open_with_desktop(const std::string& target);

}  // namespace BraskLauncher::platform
