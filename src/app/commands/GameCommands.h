#pragma once

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"
#include "games/ProgressTracker.h"

namespace BraskLauncher::app::commands {

// The game commands of the page; each answers the JSON result or one error text.
Task<Result<Json>> get_games(AppState& state, Json args);     // the catalogue, in published order
Task<Result<Json>> game_status(AppState& state, Json args);   // {gameId}
Task<Result<Json>> install_game(AppState& state, Json args);  // {gameId}
Task<Result<Json>> repair_game(AppState& state, Json args);   // {gameId}
// The games installed in the install folder in effect, with the kept catalogue's keys and a
// `state` ("ready" or "needs_repair") found on the disk alone: no network.
Task<Result<Json>> offline_games(AppState& state, Json args);
// {gameId}: {downloadBytes, diskBytes, freeBytes} of an install or update now
Task<Result<Json>> install_plan(AppState& state, Json args);
Task<Result<Json>> uninstall_game(AppState& state, Json args);  // {gameId}
Task<Result<Json>> launch_game(AppState& state, Json args);     // {gameId}
// {gameId}: the running install or repair of the game stops, keeping what was downloaded.
Result<Json> cancel_install(AppState& state, const Json& args);

// The payload of an `install-progress` event.
Json progress_event(const games::Progress& progress);

}  // namespace BraskLauncher::app::commands
