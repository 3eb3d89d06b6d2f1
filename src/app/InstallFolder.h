#pragma once

#include <filesystem>

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"

namespace BraskLauncher {

// Games in the folder Tandrel under the local application-data folder.
std::filesystem::path default_install_folder();

// The install folder in effect: the stored one exactly as stored, else the default. Worked out
// anew each time, so a change applies from the next operation on.
std::filesystem::path install_folder(AppState& state);

// Command `set_install_dir` {path}: stores a complete folder path and answers it as stored.
Result<Json> set_install_dir(AppState& state, const Json& args);

}  // namespace BraskLauncher
