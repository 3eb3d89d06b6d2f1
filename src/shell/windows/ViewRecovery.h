#pragma once

#include <chrono>
#include <deque>

#include "shell/windows/WebView2Api.h"

namespace BraskLauncher::shell::webview2 {

// What the window does when one of the runtime's processes fails, as Microsoft advises for each
// kind: the page's own process gone or hung, the page again; the browser process gone (the view
// is closed with it), a new environment and view on the same user data folder; the GPU, utility
// and other helper processes, which the runtime starts again itself, nothing.
enum class Recovery {
    kNothing,
    kReloadPage,
    kNewView,
    // Too many failures close together: the window says so and waits for "Riprova".
    kGiveUp,
};

// Counts the attempts to bring the view back: at most kMostAttempts within kPeriod, so that a
// page that brings its process down at every start does not loop for ever.
class ViewRecovery {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMostAttempts = 3;
    static constexpr std::chrono::seconds kPeriod{60};

    Recovery on_failure(ProcessFailedKind kind, Clock::time_point now);
    // The player asked to try again: the count starts over.
    void reset() { m_attempts.clear(); }

  private:
    std::deque<Clock::time_point> m_attempts;
};

}  // namespace BraskLauncher::shell::webview2
