#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/Host.h"

namespace BraskLauncher {

// Progress of one install or repair, sent to the page as `install-progress` events.
class ProgressTracker {
public:
    ProgressTracker(Host& host, std::string game_id, uint64_t total);

    // Emits one event; unforced reports closer than 150 ms to the previous one are dropped.
    void report(std::string_view phase, std::string_view message, bool force);

    uint64_t total() const { return m_total; }
    uint64_t done = 0;

private:
    using Clock = std::chrono::steady_clock;
    Host& m_host;
    std::string m_game_id;
    uint64_t m_total;
    Clock::time_point m_start;
    Clock::time_point m_last;
};

// The payload of an `install-progress` event.
Json progress_event(std::string_view game_id, std::string_view phase, double percent, std::string_view message,
                    double mbps);

}  // namespace BraskLauncher
