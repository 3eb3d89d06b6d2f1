/*
 * Cleans up after a self-update and sends the last presence report when the window closes.
 */
#include "app/Startup.h"

#include <chrono>
#include <future>
#include <memory>

#include "app/Session.h"
#include "platform/Paths.h"
#include "update/Leftovers.h"

namespace BraskLauncher::app {

void remove_update_leftovers_next_to_executable() {
    if (auto exe = platform::executable_path())
        update::remove_update_leftovers(exe->parent_path(), exe->filename().string());
}

void on_close_requested(AppState& state) {
    auto token = state.settings.with([](Settings& s) { return s.token; });
    if (!token || state.offline) return;
    // Shared with the completion callback, which may still run after the wait below has given up.
    // The report must run on another thread than this one, which blocks in the wait.
    auto done = std::make_shared<std::promise<void>>();
    auto reported = done->get_future();
    state.runtime.spawn(report_offline(state.client, state.publisher, *token),
                        [done](const std::exception_ptr&) { done->set_value(); });
    // The request gives up by itself after 2 seconds; this wait ends then at the latest.
    reported.wait_for(std::chrono::seconds(2));
}

}  // namespace BraskLauncher::app
