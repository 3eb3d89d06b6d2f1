/*
 * Starts an installed game and reports it to the service while it runs. launch_game goes from the
 * game id to its folder, from there to the install record and the program named in it, and starts
 * that program. It then hands the process to watch_game as a detached task, so the command answers
 * while the game is still running. watch_game owns the process from there on and announces its end
 * with `game-exited`, signed in or not.
 */
#include "app/Launch.h"

#include <asio/steady_timer.hpp>

#include "api/ServiceClient.h"
#include "app/AccountCommands.h"
#include "app/InstallFolder.h"
#include "games/GameNames.h"
#include "games/InstallRecord.h"
#include "platform/Files.h"

namespace BraskLauncher {

Task<Result<Json>> launch_game(AppState& state, Json args) {
    const std::string id = args.at("gameId").get<std::string>();
    auto folder = game_folder(install_folder(state), id);
    if (!folder) co_return fail(folder.error());
    auto lock = read_install_record(*folder);
    if (!lock) co_return fail("Il gioco non e installato.");
    if (!is_safe_relative_path(lock->executable)) co_return fail("Eseguibile del gioco non valido.");
    auto program = join_relative(*folder, lock->executable);
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(program, ignored)) co_return fail("File del gioco mancanti. Usa Ripara.");

    auto process = platform::start_process({program, lock->launch_args, *folder});
    if (!process) {
        co_return fail(with_detail("Impossibile avviare il gioco: {}", platform::error_text(process.error())));
    }
    // Signed out is no error: the game is then watched without reports.
    auto token = current_token(state);
    // The id, the process and the token go in by value because the watch outlives this coroutine;
    // the host is a reference and must outlive the watch.
    state.runtime.spawn_detached(watch_game(state.host, state.client, id, std::move(*process),
                                            token ? std::optional(*token) : std::nullopt));
    co_return Json(nullptr);
}

Task<void> watch_game(Host& host, http::Client client, std::string game_id, platform::ChildProcess process,
                      std::optional<std::string> token, WatchOptions options) {
    if (token) {
        FormFields form{{"token", *token}, {"status", "online"}, {"game_id", game_id}};
        (void)co_await post_form(client, "update_status.php", std::move(form));
    }
    uint32_t polls = 0;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (true) {
        timer.expires_after(options.poll);
        co_await timer.async_wait(asio::use_awaitable);
        if (process.has_exited()) break;
        // Each poll is counted, so with 12 polls per heartbeat the polls 12, 24 and 36 send one.
        // The remainder is taken before the token is looked at: polls_per_heartbeat must not be 0
        // even when signed out.
        if (++polls % options.polls_per_heartbeat == 0 && token) {
            FormFields form{{"token", *token}, {"game_id", game_id}};
            (void)co_await post_form(client, "heartbeat.php", std::move(form));
        }
    }
    if (token) {
        FormFields form{{"token", *token}, {"status", "online"}, {"game_id", ""}};
        (void)co_await post_form(client, "update_status.php", std::move(form));
    }
    host.emit("game-exited", Json(game_id));
}

}  // namespace BraskLauncher
