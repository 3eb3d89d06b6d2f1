#include "platform/Interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace BraskLauncher::platform {
namespace {

// The handler only writes a byte into a pipe; the watch's thread does the rest.
std::atomic<int> g_pipe_in{-1};

void on_signal(int) {
    int saved = errno;
    int fd = g_pipe_in.load();
    if (fd >= 0) {
        char byte = 'i';
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

struct InterruptWatch::State {
    int pipe[2] = {-1, -1};
    struct sigaction previous_int {};
    struct sigaction previous_term {};
    std::thread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    if (::pipe2(s.pipe, O_CLOEXEC) != 0) return;
    g_pipe_in.store(s.pipe[1]);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &s.previous_int);
    ::sigaction(SIGTERM, &action, &s.previous_term);
    s.thread = std::thread([read_end = s.pipe[0], on_interrupt = std::move(on_interrupt)] {
        char byte;
        while (true) {
            ssize_t n = ::read(read_end, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte == 'q') return;  // the watch is ending
            on_interrupt();
        }
    });
}

InterruptWatch::~InterruptWatch() {
    State& s = *m_state;
    if (s.pipe[1] < 0) return;
    ::sigaction(SIGINT, &s.previous_int, nullptr);
    ::sigaction(SIGTERM, &s.previous_term, nullptr);
    g_pipe_in.store(-1);
    char quit = 'q';
    (void)!::write(s.pipe[1], &quit, 1);
    if (s.thread.joinable()) s.thread.join();
    ::close(s.pipe[0]);
    ::close(s.pipe[1]);
}

}  // namespace BraskLauncher::platform
