#pragma once

#include <string>

#include "app/AppState.h"
#include "core/Result.h"
#include "core/Runtime.h"
#include "core/StrictJson.h"
#include "net/HttpClient.h"

namespace BraskLauncher::app::commands {

// Commands; each answers the JSON result or one error text.
Task<Result<Json>> login(AppState& state, Json args);             // {username, password}
Task<Result<Json>> register_account(AppState& state, Json args);  // {username, password, email}
Task<Result<Json>> logout(AppState& state, Json args);
Task<Result<Json>> change_password(AppState& state, Json args);  // {oldPassword, newPassword}
Task<Result<Json>> session(AppState& state, Json args);
Task<Result<Json>> online_players(AppState& state, Json args);
Task<Result<Json>> playtime(AppState& state, Json args);  // {gameId}

}  // namespace BraskLauncher::app::commands
