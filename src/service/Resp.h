#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace BraskLauncher {

// The envelope of every service script's answer.
struct Resp {
    std::string status;
    std::optional<std::string> message;
    std::optional<std::string> username;
    std::optional<std::string> token;
    std::optional<int64_t> online_players;
    std::optional<int64_t> playtime;

    bool succeeded() const { return status == "success"; }
};

// Reads a `Resp` from an answer body (one leading byte order mark allowed); nullopt when the body
// is not a valid envelope.
std::optional<Resp> read_resp(std::string_view body);

// The service's message when present and not empty, else the fallback.
std::string message_or(const Resp& resp, std::string_view fallback);

}  // namespace BraskLauncher
