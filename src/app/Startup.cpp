#include "app/Startup.h"

#include <asio/use_future.hpp>
#include <chrono>

#include "app/AccountCommands.h"
#include "platform/Paths.h"

namespace BraskLauncher {

void remove_update_leftovers(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return;
        const auto& path = it->path();
        auto name = path.filename().string();
        auto dot = name.rfind('.');
        if (dot == std::string::npos || name.substr(dot + 1) != "old") continue;
        // Only files: a folder named like a leftover stays.
        std::error_code ignored;
        if (it->is_directory(ignored)) continue;
        std::filesystem::remove(path, ignored);
    }
}

void remove_update_leftovers_next_to_executable() {
    if (auto exe = platform::executable_path()) remove_update_leftovers(exe->parent_path());
}

void on_close_requested(AppState& state) {
    auto token = state.settings.with([](Settings& s) { return s.token; });
    if (!token) return;
    auto done = asio::co_spawn(state.runtime.executor(), report_offline(state.client, *token),
                               asio::use_future);
    // The request gives up by itself after 2 seconds; the margin covers scheduling only.
    done.wait_for(std::chrono::milliseconds(2200));
}

}  // namespace BraskLauncher
