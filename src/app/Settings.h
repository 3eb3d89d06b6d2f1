#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace BraskLauncher::app {

// The persisted settings. The player is signed in exactly when `token` is present.
struct Settings {
    std::optional<std::string> install_dir;
    std::optional<std::string> username;
    std::optional<std::string> token;
    // KiB per second for all downloads together; absent or 0: no limit. Written only when set, so
    // a file without a limit keeps its three keys.
    std::optional<uint64_t> download_limit_kib;

    bool operator==(const Settings&) const = default;
};

// The highest download limit that can be set: 1 TiB per second.
inline constexpr uint64_t kMaxDownloadLimitKib = 1ull << 30;

// `settings.json` in the folder Tandrel under the roaming application-data folder.
std::filesystem::path settings_file_path();

// Strict reading: anything wrong with the file gives empty settings as a whole.
Settings parse_settings(std::string_view bytes);

// Pretty-printed JSON with every key in its fixed order, absent values as null.
std::string format_settings(const Settings& settings);

// Never fails: a missing, unreadable or invalid file gives empty settings.
Settings load_settings();

// Writes the settings file; the caller holds the settings lock.
Result<void> save_settings(const Settings& settings);

}  // namespace BraskLauncher::app
