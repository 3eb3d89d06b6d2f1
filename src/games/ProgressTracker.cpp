/*
 * Turns a running byte count into rate-limited progress reports, deriving percent and average
 * speed from the count just before each call to the sink, on the caller's thread.
 */
#include "games/ProgressTracker.h"

#include <algorithm>

namespace BraskLauncher::games {

// Backdating `m_last` by a second lets the first unforced report through the 150 ms gate.
ProgressTracker::ProgressTracker(ProgressSink sink, std::string game_id, uint64_t total)
    : m_sink(std::move(sink)),
      m_game_id(std::move(game_id)),
      m_total(total),
      m_start(Clock::now()),
      m_last(m_start - std::chrono::seconds(1)) {}

void ProgressTracker::report(std::string_view phase, std::string_view message, bool force) {
    auto now = Clock::now();
    if (!force && now - m_last < std::chrono::milliseconds(150)) return;
    m_last = now;
    double percent =
        m_total == 0
            ? 100.0
            : std::min(100.0, static_cast<double>(m_done) / static_cast<double>(m_total) * 100.0);
    // The 1 ms floor keeps the speed division finite right after the start.
    double elapsed = std::max(0.001, std::chrono::duration<double>(now - m_start).count());
    double mbps = static_cast<double>(m_done) / elapsed / 1048576.0;
    m_sink(Progress{m_game_id, std::string(phase), percent, std::string(message), mbps, m_done,
                    m_total});
}

void ProgressTracker::add_download(uint64_t bytes, std::string_view label) {
    m_done += bytes;
    // Shifting by 20 rounds down: 1,572,864 bytes show as 1.
    report("download",
           std::string(label) + ": " + std::to_string(m_done >> 20) + " / " +
               std::to_string(m_total >> 20) + " MB",
           false);
}

}  // namespace BraskLauncher::games
