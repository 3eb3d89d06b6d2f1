#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace BraskLauncher::platform {

enum class FileAccess { Shared, OwnerOnly };

// Writes the bytes to a temporary file in the same folder, flushes it and renames it over `path`,
// so a crash leaves either the old or the new file, never a cut one.
std::error_code replace_file(const std::filesystem::path& path, std::string_view bytes, FileAccess access);

// Creates the file or replaces its content with the bytes (no flush to disk).
std::error_code write_file(const std::filesystem::path& path, std::string_view bytes);

// The system's description of an error, as shown after an Italian prefix.
std::string error_text(const std::error_code& error);
std::string errno_text(int error_number);

}  // namespace BraskLauncher::platform
