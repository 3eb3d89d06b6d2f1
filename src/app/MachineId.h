#pragma once

#include <string>
#include <string_view>

namespace BraskLauncher::app {

// The SHA-256 of "tandrel:" + machine name as 64 lowercase hexadecimal digits.
std::string machine_id_from_name(std::string_view machine_name);

// The `hwid` sent at sign-in and registration: never fails, stable across restarts.
std::string machine_id();

}  // namespace BraskLauncher::app
