#include "core/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <chrono>

namespace qv::core {

namespace {
// An idle blocking thread ends after this long without work.
constexpr auto kIdleLifetime = std::chrono::seconds(10);
}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads) : m_max_threads(max_threads) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    // Threads are detached; wait until they have all left the loop so none
    // touches this object after destruction.
    m_wake.wait(lock, [this] { return m_threads == 0; });
}

void BlockingPool::post(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    // Every queued task needs a thread of its own. A woken idle thread counts
    // as idle until it has taken its task, so an idle thread can only be
    // promised to one waiting task: start a thread whenever the tasks waiting
    // outnumber the idle threads.
    if (m_queue.size() <= m_idle) {
        m_wake.notify_one();
        return;
    }
    // At the cap a task waits in the queue until one of the running tasks
    // ends and its thread takes the next one.
    if (m_threads < m_max_threads) {
        ++m_threads;
        std::thread([this] { worker_loop(); }).detach();
    }
}

void BlockingPool::worker_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stopping)
                break;
            ++m_idle;
            const bool woke = m_wake.wait_for(lock, kIdleLifetime, [this] { return !m_queue.empty() || m_stopping; });
            --m_idle;
            if (!woke)
                break;
            continue;
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
    --m_threads;
    m_wake.notify_all();
}

Runtime::Runtime() = default;

Runtime::~Runtime() {
    if (m_quick)
        m_quick->join();
}

asio::thread_pool& Runtime::quick() {
    std::call_once(m_quick_started,
                   [this] { m_quick = std::make_unique<asio::thread_pool>(std::max(2u, std::thread::hardware_concurrency())); });
    return *m_quick;
}

void Runtime::start_quick_pool() { (void)quick(); }

void Runtime::post(Pool pool, std::function<void()> task) {
    if (pool == Pool::Quick)
        asio::post(quick(), std::move(task));
    else
        m_blocking.post(std::move(task));
}

}  // namespace qv::core
