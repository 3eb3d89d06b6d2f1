#pragma once

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"

namespace BraskLauncher::app::commands {

// Synchronous commands of the window's thread.
Result<Json> app_info(AppState& state, const Json& args);  // {name, version, installDir, baseUrl}
Result<Json> open_install_dir(AppState& state, const Json& args);  // shows the folder
Result<Json> open_url(AppState& state, const Json& args);          // {url}: http or https only
Result<Json> set_install_dir(AppState& state, const Json& args);   // {path}: answers it as stored
// {kibPerSecond}: 0 for none; saved, and followed by the downloads under way.
Result<Json> set_download_limit(AppState& state, const Json& args);

}  // namespace BraskLauncher::app::commands
