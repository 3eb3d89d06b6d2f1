#pragma once

#include <string>

#include "api/HttpClient.h"
#include "app/AppState.h"
#include "core/Result.h"
#include "core/Runtime.h"
#include "core/StrictJson.h"

namespace BraskLauncher {

inline constexpr std::string_view kNotSignedIn = "Non hai effettuato l'accesso.";

// The stored session token (an empty one counts), or the not-signed-in text.
Result<std::string> current_token(AppState& state);

// Commands; each answers the JSON result or one error text.
Task<Result<Json>> login(AppState& state, Json args);            // {username, password}
Task<Result<Json>> register_account(AppState& state, Json args); // {username, password, email}
Task<Result<Json>> logout(AppState& state, Json args);
Task<Result<Json>> change_password(AppState& state, Json args);  // {oldPassword, newPassword}
Task<Result<Json>> session(AppState& state, Json args);
Task<Result<Json>> online_players(AppState& state, Json args);
Task<Result<Json>> playtime(AppState& state, Json args);         // {gameId}

// The last presence report when the window closes; gives up after 2 seconds, ignores the outcome.
Task<void> report_offline(http::Client client, std::string token);

}  // namespace BraskLauncher
