#include "shell/windows/ViewRecovery.h"

namespace BraskLauncher::shell::webview2 {

Recovery ViewRecovery::on_failure(ProcessFailedKind kind, Clock::time_point now) {
    Recovery wanted = Recovery::kNothing;
    switch (kind) {
        case ProcessFailedKind::kRenderProcessExited:
        case ProcessFailedKind::kRenderProcessUnresponsive:
        // The page has no frames of its own; a frame's process gone means the page is damaged.
        case ProcessFailedKind::kFrameRenderProcessExited:
            wanted = Recovery::kReloadPage;
            break;
        case ProcessFailedKind::kBrowserProcessExited:
            wanted = Recovery::kNewView;
            break;
        default:
            return Recovery::kNothing;
    }
    while (!m_attempts.empty() && now - m_attempts.front() >= kPeriod) m_attempts.pop_front();
    if (static_cast<int>(m_attempts.size()) >= kMostAttempts) return Recovery::kGiveUp;
    m_attempts.push_back(now);
    return wanted;
}

}  // namespace BraskLauncher::shell::webview2
