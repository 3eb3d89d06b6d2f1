#pragma once

#include <optional>
#include <string>

namespace BraskLauncher::platform {

// A stable identifier of this system installation, when there is a non-empty one.
std::optional<std::string> installation_id();

// The computer's name, when the system gives one as valid Unicode (even an empty one).
std::optional<std::string> computer_name();

}  // namespace BraskLauncher::platform
