#pragma once

#include <filesystem>
#include <optional>

namespace BraskLauncher::platform {

// Where the user's settings live, when the system gives one: the roaming application data on
// Windows, $XDG_CONFIG_HOME (~/.config) on Linux.
std::optional<std::filesystem::path> config_dir();

// Where the user's data lives, when the system gives one: the local application data on
// Windows, $XDG_DATA_HOME (~/.local/share) on Linux.
std::optional<std::filesystem::path> data_dir();

// The path of the running executable, when the system can tell it.
std::optional<std::filesystem::path> executable_path();

// True when the text names an absolute folder on this system.
bool is_absolute_folder_text(std::string_view text);

// True when a file or folder name (one component) cannot be an ordinary file on this system: on
// Windows a device name such as "CON" or "com1.txt", or a name ending in a dot or a space, which
// Windows would silently change. Never on Linux.
bool is_reserved_name(std::string_view name);

}  // namespace BraskLauncher::platform
