#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace BraskLauncher::service {

// The envelope of every service script's answer.
struct Envelope {
    std::string status;
    std::optional<std::string> message;
    std::optional<std::string> username;
    std::optional<std::string> token;
    std::optional<int64_t> online_players;
    std::optional<int64_t> playtime;

    bool succeeded() const { return status == "success"; }
};

// Reads an `Envelope` from an answer body (one leading byte order mark allowed); nullopt when the
// body is not a valid envelope.
std::optional<Envelope> read_envelope(std::string_view body);

// The service's message when present and not empty, else the fallback.
std::string message_or(const Envelope& envelope, std::string_view fallback);

}  // namespace BraskLauncher::service
