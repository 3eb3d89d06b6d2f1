#pragma once

#include <filesystem>
#include <string>

#include "core/Result.h"
#include "core/Runtime.h"
#include "games/GameGuard.h"

namespace BraskLauncher::games {

// Removes a game's folder, read-only entries included, while holding the game's claim; works
// without the service. Links inside, or a game folder that is a link, are removed as links. The
// folder leaves the list of game folders the launcher made.
Task<Result<void>> uninstall_game(Runtime& runtime, GameGuard& guard,
                                  std::filesystem::path install_folder, std::string game_id);

// The removal itself, on the calling thread and without a claim: the folder `name` of the
// install folder, with everything below it, links as links; nothing there, or a file, is left as
// it is.
Result<void> remove_game_folder(const std::filesystem::path& install_folder, std::string_view name);

}  // namespace BraskLauncher::games
