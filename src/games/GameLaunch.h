#pragma once

#include <filesystem>
#include <string_view>

#include "core/Result.h"
#include "platform/Process.h"

namespace BraskLauncher {

// Starts an installed game: the program its install record names, with the recorded arguments,
// in the game folder. The program must lie inside the game folder without a link on its way
// there; it is made executable by its owner when it is not yet (never a file with other names).
Result<platform::ChildProcess> start_game(const std::filesystem::path& install_folder, std::string_view game_id);

}  // namespace BraskLauncher
