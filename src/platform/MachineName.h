#pragma once

#include <optional>
#include <string>

namespace BraskLauncher::platform {

// A stable identifier of this system installation, when there is a non-empty one.
std::optional<std::string> installation_id();

// An environment variable's value, when it is set and holds valid Unicode (even when empty).
std::optional<std::string> unicode_env(const char* name);

}  // namespace BraskLauncher::platform
