#include "app/Session.h"

#include "service/ServiceClient.h"

namespace BraskLauncher::app {

Result<std::string> current_token(AppState& state) {
    auto token = state.settings.with([](Settings& s) { return s.token; });
    if (!token) return fail(std::string(kNotSignedIn));
    return *token;
}

Task<void> report_offline(net::http::Client client,
                          std::shared_ptr<const service::Publisher> publisher, std::string token) {
    // The request's own time limit is the 2-second budget: when it passes, curl abandons it.
    net::FormFields form{{"token", std::move(token)}, {"status", "offline"}};
    (void)co_await service::post_form(std::move(client), *publisher, "update_status.php",
                                      std::move(form),
                                      service::ScriptCall{.timeout = std::chrono::seconds(2)});
}

}  // namespace BraskLauncher::app
