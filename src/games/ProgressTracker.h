#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace BraskLauncher::games {

// One `install-progress` report.
struct Progress {
    std::string game_id;
    std::string phase;  // download, extract, done, error
    double percent = 0;
    std::string message;
    double mbps = 0;
    // Bytes behind the percent, for front ends that show them; not part of the event.
    uint64_t done_bytes = 0;
    uint64_t total_bytes = 0;
};

using ProgressSink = std::function<void(const Progress&)>;

// Progress of one install or repair.
class ProgressTracker {
  public:
    ProgressTracker(ProgressSink sink, std::string game_id, uint64_t total);

    // Sends one report; unforced reports closer than 150 ms to the previous one are dropped.
    void report(std::string_view phase, std::string_view message, bool force);

    // Bytes of the work done so far, added as they arrive.
    void add(uint64_t bytes) { m_done += bytes; }
    // Adds downloaded bytes and reports them as "<label>: <done> / <total> MB".
    void add_download(uint64_t bytes, std::string_view label);
    uint64_t done() const { return m_done; }
    uint64_t total() const { return m_total; }

    // One step of the work (a package's download, a package's files fetched one by one): what
    // it added is taken back when it starts over, and when it ends without `keep`.
    class Step {
      public:
        explicit Step(ProgressTracker& tracker) : m_tracker(tracker), m_start(tracker.m_done) {}
        ~Step() {
            if (!m_kept) restart();
        }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

        void restart() { m_tracker.m_done = m_start; }
        void keep() { m_kept = true; }

      private:
        ProgressTracker& m_tracker;
        uint64_t m_start;
        bool m_kept = false;
    };

  private:
    using Clock = std::chrono::steady_clock;
    ProgressSink m_sink;
    std::string m_game_id;
    uint64_t m_total;
    uint64_t m_done = 0;
    Clock::time_point m_start;
    Clock::time_point m_last;
};

}  // namespace BraskLauncher::games
