#pragma once

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"

namespace BraskLauncher {

// Command `apply_launcher_update`: downloads the newer launcher, puts the running executable
// aside as ".old", unpacks the package over the program folder (restoring the executable if that
// fails), starts the new launcher and asks the application to end.
Task<Result<Json>> apply_launcher_update(AppState& state, Json args);

}  // namespace BraskLauncher
