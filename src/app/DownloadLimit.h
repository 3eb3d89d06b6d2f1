#pragma once

#include <cstdint>

#include "app/AppState.h"
#include "core/Result.h"

namespace BraskLauncher::app {

// The download limit of the settings, as the HTTP client applies it to all downloads together.

// Reads the limit from the settings file again, so that a download starting now follows a limit
// that another Tandrel process has set meanwhile.
void follow_download_limit(AppState& state);

// Saves a new limit (0: none) and applies it to the downloads under way at once.
Result<void> set_download_limit(AppState& state, uint64_t kib_per_second);

uint64_t download_limit_kib(AppState& state);

}  // namespace BraskLauncher::app
