#pragma once

// Ctrl+C and the system's request to end (SIGINT and SIGTERM; a console's Ctrl+C, Ctrl+Break
// and close on Windows), delivered to the program instead of ending it at once.

#include <functional>
#include <memory>

namespace BraskLauncher::platform {

class InterruptWatch {
  public:
    // From now on each interrupt calls `on_interrupt` on a thread of the watch's own (never in a
    // signal handler); the system's default comes back when the watch goes. Made on the main
    // thread before any other thread starts, so that every thread leaves the interrupts to it
    // (programs started later get the system's defaults back).
    explicit InterruptWatch(std::function<void()> on_interrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    struct State;

  private:
    std::unique_ptr<State> m_state;
};

}  // namespace BraskLauncher::platform
