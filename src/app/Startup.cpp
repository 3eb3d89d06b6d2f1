#include "app/Startup.h"

#include <asio/use_future.hpp>
#include <chrono>

#include "app/Session.h"
#include "platform/Paths.h"
#include "update/Leftovers.h"

namespace BraskLauncher {

void remove_update_leftovers_next_to_executable() {
    if (auto exe = platform::executable_path()) remove_update_leftovers(exe->parent_path());
}

void on_close_requested(AppState& state) {
    auto token = state.settings.with([](Settings& s) { return s.token; });
    if (!token) return;
    auto done = asio::co_spawn(state.runtime.executor(), report_offline(state.client, *token),
                               asio::use_future);
    // The request gives up by itself after 2 seconds; this wait ends then at the latest.
    done.wait_for(std::chrono::seconds(2));
}

}  // namespace BraskLauncher
