#pragma once

#include <filesystem>
#include <optional>

namespace BraskLauncher::platform {

// The user's roaming application-data folder, when the system gives one.
std::optional<std::filesystem::path> roaming_data_dir();

// The user's local application-data folder, when the system gives one.
std::optional<std::filesystem::path> local_data_dir();

// The path of the running executable, when the system can tell it.
std::optional<std::filesystem::path> executable_path();

// True when the text names an absolute folder on this system.
bool is_absolute_folder_text(std::string_view text);

// True when a file or folder name (one component) cannot be an ordinary file on this system: on
// Windows a device name such as "CON" or "com1.txt", or a name ending in a dot or a space, which
// Windows would silently change. Never on Linux.
bool is_reserved_name(std::string_view name);

}  // namespace BraskLauncher::platform
