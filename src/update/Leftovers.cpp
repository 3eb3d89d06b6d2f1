#include "update/Leftovers.h"

#include <string>

#include "platform/Files.h"
#include "platform/Folder.h"

namespace BraskLauncher {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kFallbackExecutable = "BraskLauncher.exe";
#else
constexpr const char* kFallbackExecutable = "BraskLauncher";
#endif

void settle_previous_executable(const fs::path& folder, const fs::path& old_file) {
    const fs::path executable = folder / old_file.stem();
    std::error_code ignored;
    bool keep_new = platform::is_runnable_program(executable) ||
                    (!fs::exists(fs::symlink_status(executable, ignored)) &&
                     platform::is_runnable_program(folder / kFallbackExecutable));
    if (keep_new) {
        fs::remove(old_file, ignored);
    } else {
        fs::rename(old_file, executable,
                   ignored);  // the new one is missing or cut: the old one returns
    }
}

}  // namespace

void remove_update_leftovers(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        std::error_code ignored;
        if (name.starts_with(".tandrel-staging-") || name.starts_with(".tandrel-previous-")) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                (void)platform::remove_tree(path);
            continue;
        }
        auto dot = name.rfind('.');
        if (dot == std::string::npos || name.substr(dot + 1) != "old") continue;
        // Only files: a folder named like a leftover stays.
        if (it->is_directory(ignored)) continue;
        settle_previous_executable(folder, path);
    }
}

}  // namespace BraskLauncher
