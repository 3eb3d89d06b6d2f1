#include "platform/Paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace BraskLauncher::platform {
namespace {

// The XDG base directory rule: the variable when it holds an absolute path, else the fallback
// under the home folder.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* home_relative) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') {
        return std::filesystem::path(value);
    }
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        return std::filesystem::path(home) / home_relative;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

bool is_absolute_folder_text(std::string_view text) {
    return text.starts_with('/');
}

bool is_reserved_name(std::string_view) {
    return false;
}

}  // namespace BraskLauncher::platform
