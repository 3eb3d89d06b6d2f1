/*
 * Counts spawned tasks under one mutex, so that a thread can sleep until none is left, and shuts
 * both pools down.
 */
#include "core/Runtime.h"

#include <asio/detached.hpp>

namespace BraskLauncher {

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : m_workers(options.workers), m_blocking(options.blocking_threads) {}

Runtime::~Runtime() {
    stop();
}

void Runtime::spawn_detached(Task<void> task) {
    // The empty handler drops the task's exception.
    spawn(std::move(task), [](const std::exception_ptr&) {});
}

void Runtime::wait_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_running == 0; });
}

void Runtime::stop() {
    // Both pools are told to stop before either is joined.
    m_workers.stop();
    m_blocking.stop();
    m_workers.join();
    m_blocking.join();
}

void Runtime::begin_task() {
    std::lock_guard lock(m_mutex);
    ++m_running;
}

void Runtime::end_task() {
    std::lock_guard lock(m_mutex);
    if (--m_running == 0) m_idle.notify_all();
}

}  // namespace BraskLauncher
