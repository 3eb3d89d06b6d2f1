#pragma once

#include <filesystem>

#include "app/AppState.h"
#include "core/Result.h"

namespace BraskLauncher::app {

// Games in the folder Tandrel under the local application-data folder.
std::filesystem::path default_install_folder();

// The install folder in effect: the stored one exactly as stored, else the default. Worked out
// anew each time, so a change applies from the next operation on.
std::filesystem::path install_folder(AppState& state);

// Makes a complete folder path (blanks trimmed) the install folder: created, then stored in the
// settings; gives the path as stored.
Result<std::string> choose_install_folder(AppState& state, std::string_view text);

}  // namespace BraskLauncher::app
