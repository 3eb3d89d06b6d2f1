#pragma once

#include <string>

#include "app/AppState.h"
#include "core/Result.h"
#include "core/Runtime.h"
#include "net/HttpClient.h"

namespace BraskLauncher::app {

inline constexpr std::string_view kNotSignedIn = "Non hai effettuato l'accesso.";

// The stored session token (an empty one counts), or the not-signed-in text.
Result<std::string> current_token(AppState& state);

// The last presence report when the window closes; gives up after 2 seconds, ignores the outcome.
Task<void> report_offline(net::http::Client client,
                          std::shared_ptr<const service::Publisher> publisher, std::string token);

}  // namespace BraskLauncher::app
