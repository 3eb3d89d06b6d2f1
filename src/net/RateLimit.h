#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace BraskLauncher::net::http {

// A budget of bytes per second shared by the transfers of one network thread. A piece passes
// while the budget is not in debt and is then owed in full, so the average holds whatever the
// pieces' sizes; an unused budget is kept only briefly, so an idle moment buys no burst.
class RateLimit {
  public:
    using Clock = std::chrono::steady_clock;

    // From any thread; zero: no limit. The network thread follows at its next look.
    void set(uint64_t bytes_per_second) { m_limit.store(bytes_per_second); }
    uint64_t get() const { return m_limit.load(); }

    // On the network thread: whether `bytes` may pass now (they are then counted).
    bool admit(uint64_t bytes, Clock::time_point now);
    // On the network thread: how long until a piece may pass; zero when one may now.
    std::chrono::milliseconds wait(Clock::time_point now);

  private:
    void refill(Clock::time_point now);

    std::atomic<uint64_t> m_limit{0};
    uint64_t m_applied = 0;
    double m_budget = 0;  // bytes; negative while owed
    Clock::time_point m_last{};
};

}  // namespace BraskLauncher::net::http
