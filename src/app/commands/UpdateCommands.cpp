/*
 * Answers the page's two update commands: one looks up a published update and turns it into JSON,
 * the other applies it. Both are coroutines that pass an error from the update code on as the
 * command's own.
 */
#include "app/commands/UpdateCommands.h"

#include <cmath>

#include "app/DownloadLimit.h"
#include "core/BuildConfig.h"
#include "update/SelfUpdate.h"
#include "update/UpdateCheck.h"

namespace BraskLauncher::app::commands {

Task<Result<Json>> check_launcher_update(AppState& state, Json) {
    auto update = co_await update::find_update(state.client, *state.publisher);
    if (!update) co_return fail(update.error());
    if (!*update) co_return Json(nullptr);
    co_return (*update)->to_json();
}

Task<Result<Json>> apply_launcher_update(AppState& state, Json) {
    if (!config::kSelfUpdate) co_return fail(kUpdatedByPackage);
    follow_download_limit(state);
    update::SelfUpdateOptions options;
    options.progress = [&host = state.host](std::string_view message, double percent, uint64_t done,
                                            uint64_t total) {
        Json event = Json::object();
        event["message"] = message;
        // JSON has no number for NaN or infinity, so a percentage that is not finite goes out as
        // null.
        event["percent"] = std::isfinite(percent) ? Json(percent) : Json(nullptr);
        host.emit_progress("launcher-update", event, done, total);
    };
    auto applied = co_await BraskLauncher::update::apply_launcher_update(
        state.client, *state.publisher, state.runtime, std::move(options));
    if (!applied) co_return fail(applied.error());
    // Reached only once the update was applied; after an error the launcher keeps running.
    state.host.request_exit(0);
    co_return Json(nullptr);
}

}  // namespace BraskLauncher::app::commands
