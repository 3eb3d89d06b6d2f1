#pragma once

#include <filesystem>
#include <string>

#include "core/Result.h"
#include "core/Runtime.h"
#include "games/GameGuard.h"

namespace BraskLauncher {

// Removes a game's folder, read-only entries included, while holding the game's claim; works
// without the service. Links inside, or a game folder that is a link, are removed as links.
Task<Result<void>> uninstall_game(Runtime& runtime, GameGuard& guard,
                                  std::filesystem::path install_folder, std::string game_id);

}  // namespace BraskLauncher
