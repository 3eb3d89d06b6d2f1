#pragma once

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"

namespace BraskLauncher::app::commands {

// Command `check_launcher_update`: the published record when it is newer, else null.
Task<Result<Json>> check_launcher_update(AppState& state, Json args);

// What `apply_launcher_update` answers in a build without self-update; nothing is touched.
inline constexpr const char* kUpdatedByPackage =
    "Questo Tandrel e stato installato con il gestore dei pacchetti: si aggiorna con il sistema "
    "(per esempio con apt upgrade).";

// Command `apply_launcher_update`: replaces the launcher, starts the new one and asks the
// application to end; progress goes out as `launcher-update` events.
Task<Result<Json>> apply_launcher_update(AppState& state, Json args);

}  // namespace BraskLauncher::app::commands
