/*
 * Carries out the account commands: each builds a form, posts it to one script of the service and
 * turns the answer into JSON or an error text. The session they share is the token and name in the
 * settings: login stores both, logout clears both, and session checks at the service whether the
 * stored token still holds. The commands that need a token read it through current_token and stop
 * before any request when there is none, except logout, which goes on to clear the settings.
 */
#include "app/commands/AccountCommands.h"

#include "app/MachineId.h"
#include "app/Session.h"
#include "service/ServiceClient.h"

namespace BraskLauncher::app::commands {
namespace {

// Throws when the key is missing or holds no string. The reference points into args, so args must
// outlive it.
const std::string& text_arg(const Json& args, const char* key) {
    return args.at(key).get_ref<const std::string&>();
}

// Stores or clears the session under the settings lock and saves while still holding it.
Result<void> store_session(AppState& state, std::optional<std::string> token,
                           std::optional<std::string> username) {
    return state.settings.with([&](Settings& s) {
        s.token = std::move(token);
        s.username = std::move(username);
        return save_settings(s);
    });
}

}  // namespace

Task<Result<Json>> login(AppState& state, Json args) {
    // Stays valid across the awaits, since the coroutine owns args.
    const std::string& typed_name = text_arg(args, "username");
    net::FormFields form{
        {"username", typed_name}, {"password", text_arg(args, "password")}, {"hwid", machine_id()}};
    auto answer =
        co_await service::post_form(state.client, *state.publisher, "login.php", std::move(form));
    if (!answer) co_return fail(answer.error());
    state.offline = false;  // the service answers
    if (!answer->succeeded()) co_return fail(service::message_or(*answer, "Accesso non riuscito."));
    // Success without a token is no sign-in: nothing is stored.
    if (!answer->token) co_return fail(std::string(service::kBadAnswer));

    // The name the service gives wins over the typed one, both in the settings and in the answer.
    std::string username = answer->username.value_or(typed_name);
    auto saved = store_session(state, answer->token, username);
    // A failed save still leaves the player signed in for this run.
    if (!saved) co_return fail(saved.error());
    co_return Json(username);
}

// Creates the account only: no token is stored here, so the player still has to sign in through
// login.
Task<Result<Json>> register_account(AppState& state, Json args) {
    net::FormFields form{{"username", text_arg(args, "username")},
                         {"password", text_arg(args, "password")},
                         {"email", text_arg(args, "email")},
                         {"hwid", machine_id()}};
    auto answer = co_await service::post_form(state.client, *state.publisher, "register.php",
                                              std::move(form));
    if (!answer) co_return fail(answer.error());
    if (!answer->succeeded())
        co_return fail(service::message_or(*answer, "Registrazione non riuscita."));
    co_return Json(service::message_or(*answer, "Account creato."));
}

Task<Result<Json>> logout(AppState& state, Json) {
    if (auto token = current_token(state)) {
        // The service's answer, refusal or failure does not matter: the session ends here anyway.
        net::FormFields form{{"token", *token}};
        (void)co_await service::post_form(state.client, *state.publisher, "logout.php",
                                          std::move(form));
    }
    // Clears the name as well as the token, whereas a token refused in session leaves the name in
    // place.
    auto saved = store_session(state, std::nullopt, std::nullopt);
    if (!saved) co_return fail(saved.error());
    co_return Json(nullptr);
}

// The stored token is left as it is, whatever the service answers.
Task<Result<Json>> change_password(AppState& state, Json args) {
    auto token = current_token(state);
    if (!token) co_return fail(token.error());
    net::FormFields form{{"token", *token},
                         {"old_password", text_arg(args, "oldPassword")},
                         {"new_password", text_arg(args, "newPassword")}};
    auto answer = co_await service::post_form(state.client, *state.publisher, "change_password.php",
                                              std::move(form));
    if (!answer) co_return fail(answer.error());
    if (!answer->succeeded())
        co_return fail(service::message_or(*answer, "Impossibile cambiare la password."));
    co_return Json(service::message_or(*answer, "Password cambiata."));
}

// Three outcomes: the name when the service accepts the token, null when there is no session to
// resume, an error text when the request itself failed.
Task<Result<Json>> session(AppState& state, Json) {
    // Both are read in one call under the settings lock, so that token and name belong to the same
    // sign-in.
    auto [token, username] =
        state.settings.with([](Settings& s) { return std::pair(s.token, s.username); });
    if (!token || !username) co_return Json(nullptr);

    net::FormFields form{{"token", *token}, {"status", "online"}};
    auto answer = co_await service::post_form(state.client, *state.publisher, "update_status.php",
                                              std::move(form));
    // A network failure keeps the stored session, so the next start tries again.
    if (!answer) co_return fail(answer.error());
    state.offline = false;  // the service answers
    if (!answer->succeeded()) {
        // The service no longer knows the token: drop it, keep the name for the sign-in form.
        state.settings.with([](Settings& s) {
            s.token.reset();
            (void)save_settings(s);
        });
        co_return Json(nullptr);
    }
    co_return Json(*username);
}

Task<Result<Json>> online_players(AppState& state, Json) {
    auto answer =
        co_await service::get_script(state.client, *state.publisher, "get_online_players.php");
    if (!answer) co_return fail(answer.error());
    // An answer without a count gives 0.
    co_return Json(answer->online_players.value_or(0));
}

Task<Result<Json>> playtime(AppState& state, Json args) {
    auto token = current_token(state);
    if (!token) co_return fail(token.error());
    net::FormFields form{{"token", *token}, {"game_id", text_arg(args, "gameId")}};
    auto answer = co_await service::post_form(state.client, *state.publisher,
                                              "get_user_playtime.php", std::move(form));
    if (!answer) co_return fail(answer.error());
    // As in online_players, a missing number gives 0, while a request that failed is an error.
    co_return Json(answer->playtime.value_or(0));
}

}  // namespace BraskLauncher::app::commands
