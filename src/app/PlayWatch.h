#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/Host.h"
#include "core/Runtime.h"
#include "net/HttpClient.h"
#include "platform/Process.h"
#include "service/Publisher.h"

namespace BraskLauncher::app {

struct WatchOptions {
    std::chrono::milliseconds poll{5000};
    uint32_t polls_per_heartbeat = 12;  // a heartbeat about once a minute
};

// Reports a started game to the service while it runs and announces its end with `game-exited`.
Task<void> watch_game(Host& host, net::http::Client client,
                      std::shared_ptr<const service::Publisher> publisher, std::string game_id,
                      platform::ChildProcess process, std::optional<std::string> token,
                      WatchOptions options = {});

}  // namespace BraskLauncher::app
