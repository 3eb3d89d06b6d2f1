#pragma once

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"

namespace BraskLauncher {

// Command `check_launcher_update`: the published record when it is newer, else null.
Task<Result<Json>> check_launcher_update(AppState& state, Json args);

// Command `apply_launcher_update`: replaces the launcher, starts the new one and asks the
// application to end; progress goes out as `launcher-update` events.
Task<Result<Json>> apply_launcher_update(AppState& state, Json args);

}  // namespace BraskLauncher
