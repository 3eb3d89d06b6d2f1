#pragma once

#include <filesystem>
#include <string>

#include "core/Result.h"
#include "core/Runtime.h"
#include "games/GameGuard.h"

namespace BraskLauncher {

// Removes a folder and everything in it, read-only entries included; links are removed as links.
Result<void> remove_game_folder(const std::filesystem::path& folder);

// Removes a game's folder while holding the game's claim; works without the service. A game
// folder that is a link is removed as a link.
Task<Result<void>> uninstall_game(Runtime& runtime, GameGuard& guard,
                                  std::filesystem::path install_folder, std::string game_id);

}  // namespace BraskLauncher
