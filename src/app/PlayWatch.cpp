/*
 * Follows one started game from its first presence report to its exit. watch_game owns the process
 * and loops on a timer: wait, check for the exit, now and then send a heartbeat. The results of
 * its posts are dropped, so a refused report does not end the watch.
 */
#include "app/PlayWatch.h"

#include <asio/steady_timer.hpp>

#include "service/ServiceClient.h"

namespace BraskLauncher::app {

Task<void> watch_game(Host& host, net::http::Client client,
                      std::shared_ptr<const service::Publisher> publisher, std::string game_id,
                      platform::ChildProcess process, std::optional<std::string> token,
                      WatchOptions options) {
    if (token) {
        net::FormFields form{{"token", *token}, {"status", "online"}, {"game_id", game_id}};
        (void)co_await service::post_form(client, *publisher, "update_status.php", std::move(form));
    }
    uint32_t polls = 0;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (true) {
        timer.expires_after(options.poll);
        co_await timer.async_wait(asio::use_awaitable);
        if (process.has_exited()) break;
        // With the defaults 12 polls of 5000 ms make 60 s between heartbeats, plus the time the
        // posts take; polls_per_heartbeat must not be 0.
        if (++polls % options.polls_per_heartbeat == 0 && token) {
            net::FormFields form{{"token", *token}, {"game_id", game_id}};
            (void)co_await service::post_form(client, *publisher, "heartbeat.php", std::move(form));
        }
    }
    if (token) {
        net::FormFields form{{"token", *token}, {"status", "online"}, {"game_id", ""}};
        (void)co_await service::post_form(client, *publisher, "update_status.php", std::move(form));
    }
    host.emit("game-exited", Json(game_id));
}

}  // namespace BraskLauncher::app
