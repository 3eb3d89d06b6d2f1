#pragma once

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"

namespace BraskLauncher {

// Command `get_games`: the published catalogue, entries in their published order.
Task<Result<Json>> get_games(AppState& state, Json args);

}  // namespace BraskLauncher
