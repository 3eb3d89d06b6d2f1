#pragma once

#include <optional>

#include "api/LauncherVersion.h"
#include "app/AppState.h"

namespace BraskLauncher {

// Only these addresses may deliver the code that replaces the launcher: https, or plain http to
// this machine (a local service).
bool is_trusted_download_url(std::string_view address);

// The published launcher when it is newer than this one and its address can be trusted.
Task<Result<std::optional<LauncherVersion>>> find_update(http::Client client);

// Command `check_launcher_update`: the record, or null.
Task<Result<Json>> check_launcher_update(AppState& state, Json args);

}  // namespace BraskLauncher
