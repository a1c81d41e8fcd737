#pragma once

// The asynchronous runtime of the commands: a fixed pool of worker threads
// for quick work and a separate blocking pool that grows on demand, so a slow
// command (keychain, files, child processes, network waits) never delays a
// quick one.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/thread_pool.hpp>

namespace qv::core {

// Each task gets a thread at once: an idle one, or a new one, up to
// `max_threads` (far more than the commands ever run at once; beyond it tasks
// wait in order for a thread to come free). Idle threads end after a while.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 512);
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    void post(std::function<void()> task);

private:
    void worker_loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    std::size_t m_max_threads;
    bool m_stopping = false;
};

enum class Pool { Quick, Blocking };

// The quick pool's threads start with its first task, or earlier when asked
// (start_quick_pool): starting them all costs milliseconds that a program's
// start need not wait for.
class Runtime {
public:
    Runtime();
    ~Runtime();
    void post(Pool pool, std::function<void()> task);
    // Starts the quick pool's threads now; any thread, any number of times.
    void start_quick_pool();

private:
    asio::thread_pool& quick();

    std::once_flag m_quick_started;
    std::unique_ptr<asio::thread_pool> m_quick;
    BlockingPool m_blocking;
};

}  // namespace qv::core
