/*
 * Runs a caller's function on Ctrl+C, Ctrl+Break or console close, through one process-wide
 * pointer into the watch's State.
 */
#include "platform/Interrupt.h"

#include <mutex>

#include "platform/windows/Win.h"

namespace BraskLauncher::platform {
namespace {

// The console calls its handlers on a thread of its own: the watch's function runs there.
std::mutex g_mutex;
std::function<void()>* g_on_interrupt = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    // Held during the call, so the destructor waits for a running function before State is freed.
    // The function must not destroy the watch: that would lock this mutex twice.
    std::lock_guard lock(g_mutex);
    if (!g_on_interrupt) return FALSE;
    (*g_on_interrupt)();
    // Stops the default handler from ending the process on Ctrl+C.
    return TRUE;
}

}  // namespace

struct InterruptWatch::State {
    std::function<void()> on_interrupt;
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt)
    : m_state(std::make_unique<State>()) {
    m_state->on_interrupt = std::move(on_interrupt);
    {
        std::lock_guard lock(g_mutex);
        g_on_interrupt = &m_state->on_interrupt;
    }
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    std::lock_guard lock(g_mutex);
    g_on_interrupt = nullptr;
}

}  // namespace BraskLauncher::platform
