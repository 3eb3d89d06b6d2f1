#include "platform/Interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace BraskLauncher::platform {
namespace {

// Threads started after the watch inherit its blocked signals, and the kernel keeps such a signal
// for the watch's signalfd: nothing runs in a signal handler, and no handler can be held back
// until a thread wakes on its own (as sanitizers do with handlers). Threads started before the
// watch still take the signals through a handler that only wakes the watch.
std::atomic<int> g_wake{-1};

void on_signal(int) {
    int saved = errno;
    int fd = g_wake.load();
    if (fd >= 0) {
        char byte = 'i';
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

struct InterruptWatch::State {
    int wake[2] = {-1, -1};  // the handler's byte, or 'q' when the watch ends
    int signals = -1;        // signalfd for SIGINT and SIGTERM
    sigset_t previous_mask{};
    struct sigaction previous_int {};
    struct sigaction previous_term {};
    std::thread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    if (::pipe2(s.wake, O_CLOEXEC) != 0) return;
    const sigset_t set = interrupt_signals();
    s.signals = ::signalfd(-1, &set, SFD_CLOEXEC);
    // Without a signalfd the handler alone must see the signals: they stay unblocked.
    if (s.signals >= 0) ::pthread_sigmask(SIG_BLOCK, &set, &s.previous_mask);
    g_wake.store(s.wake[1]);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &s.previous_int);
    ::sigaction(SIGTERM, &action, &s.previous_term);
    s.thread = std::thread(
        [wake = s.wake[0], signals = s.signals, on_interrupt = std::move(on_interrupt)] {
            pollfd fds[2] = {{wake, POLLIN, 0}, {signals, POLLIN, 0}};
            const nfds_t count = signals >= 0 ? 2 : 1;
            while (true) {
                if (::poll(fds, count, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                if (fds[0].revents) {
                    char byte;
                    ssize_t n = ::read(wake, &byte, 1);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0 || byte == 'q') return;  // the watch is ending
                    on_interrupt();
                }
                if (count == 2 && fds[1].revents) {
                    signalfd_siginfo info;
                    if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                        on_interrupt();
                }
            }
        });
}

InterruptWatch::~InterruptWatch() {
    State& s = *m_state;
    if (s.wake[1] < 0) return;
    ::sigaction(SIGINT, &s.previous_int, nullptr);
    ::sigaction(SIGTERM, &s.previous_term, nullptr);
    g_wake.store(-1);
    char quit = 'q';
    (void)!::write(s.wake[1], &quit, 1);
    if (s.thread.joinable()) s.thread.join();
    if (s.signals >= 0) {
        ::pthread_sigmask(SIG_SETMASK, &s.previous_mask, nullptr);
        ::close(s.signals);
    }
    ::close(s.wake[0]);
    ::close(s.wake[1]);
}

}  // namespace BraskLauncher::platform
