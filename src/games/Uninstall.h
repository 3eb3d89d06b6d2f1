#pragma once

#include <string>

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"

namespace BraskLauncher {

// The per-game guard: ids of games with an install or repair under way. Each call holds the lock
// only for its one set operation.
bool claim_game(AppState& state, const std::string& id);  // false when already claimed
void release_game(AppState& state, const std::string& id);
bool is_game_busy(AppState& state, const std::string& id);

// Removes a folder and everything in it, read-only entries included; links are removed as links.
Result<void> remove_game_folder(const std::filesystem::path& folder);

// Command `uninstall_game` {gameId}: works without the service.
Task<Result<Json>> uninstall_game(AppState& state, Json args);

}  // namespace BraskLauncher
