/*
 * Keeps a byte budget that time fills and admitted pieces drain. Both admit and wait refill it
 * first, so they judge by the current limit; only the limit itself is atomic.
 */
#include "net/RateLimit.h"

#include <algorithm>
#include <cmath>

namespace BraskLauncher::net::http {

void RateLimit::refill(Clock::time_point now) {
    const uint64_t limit = m_limit.load();
    if (limit != m_applied) {
        // A new limit starts from an even budget: no debt or saving of the old one carries over.
        m_applied = limit;
        m_budget = 0;
        m_last = now;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - m_last).count();
    m_last = now;
    if (limit == 0 || seconds <= 0) return;
    const double rate = static_cast<double>(limit);
    // Savings stop at an eighth of a second's worth: at 8000 bytes per second, 1000 bytes.
    m_budget = std::min(m_budget + rate * seconds, rate / 8);
}

bool RateLimit::admit(uint64_t bytes, Clock::time_point now) {
    refill(now);
    if (m_applied == 0) return true;
    if (m_budget < 0) return false;
    m_budget -= static_cast<double>(bytes);
    return true;
}

std::chrono::milliseconds RateLimit::wait(Clock::time_point now) {
    refill(now);
    if (m_applied == 0 || m_budget >= 0) return std::chrono::milliseconds(0);
    // A debt of 500 bytes at 1000 per second waits 500 ms; rounding up avoids waking too early.
    const double ms = std::ceil(-m_budget * 1000.0 / static_cast<double>(m_applied));
    return std::chrono::milliseconds(std::max<int64_t>(1, static_cast<int64_t>(ms)));
}

}  // namespace BraskLauncher::net::http
