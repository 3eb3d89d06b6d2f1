#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

namespace BraskLauncher {

template <class T>
using Task = asio::awaitable<T>;

// The async run time: a few worker threads that run every command and task as a coroutine, and a
// separate pool for file work that would block a worker. Waiting on the network costs no thread.
class Runtime {
  public:
    struct Options {
        unsigned workers = 2;
        unsigned blocking_threads = 4;
    };

    Runtime();
    explicit Runtime(Options options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::thread_pool::executor_type executor() { return m_workers.get_executor(); }

    // Starts a task; `done` runs on a worker with the task's value or its exception.
    template <class T, class Done>
    void spawn(Task<T> task, Done done) {
        begin_task();
        asio::co_spawn(
            m_workers, std::move(task),
            [this, done = std::move(done)](std::exception_ptr error, auto... value) mutable {
                done(error, std::move(value)...);
                end_task();
            });
    }

    // Starts a task nobody waits for; the run time still counts it until it ends.
    void spawn_detached(Task<void> task);

    // Runs blocking file work on the blocking pool and resumes the caller on a worker.
    template <class F>
    Task<std::invoke_result_t<F>> run_blocking(F work) {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            co_await asio::co_spawn(
                m_blocking,
                [&]() -> Task<void> {
                    work();
                    co_return;
                },
                asio::use_awaitable);
        } else {
            // Held here rather than handed through the pool, so results need no default value.
            std::optional<R> result;
            co_await asio::co_spawn(
                m_blocking,
                [&]() -> Task<void> {
                    result.emplace(work());
                    co_return;
                },
                asio::use_awaitable);
            co_return std::move(*result);
        }
    }

    // Blocks the calling (non-worker) thread until no spawned task is left.
    void wait_idle();

    // Stops both pools and joins their threads; queued work is dropped.
    void stop();

  private:
    void begin_task();
    void end_task();

    asio::thread_pool m_workers;
    asio::thread_pool m_blocking;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    size_t m_running = 0;
};

}  // namespace BraskLauncher
