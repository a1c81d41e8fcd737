// The runtime's quick pool: its threads start with the first quick task or
// when asked, from any thread, and a runtime whose quick pool never started
// ends at once.
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace qv::core {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeTest, QuickTasksRunOnPoolThreadsWhetherOrNotThePoolWasStartedAhead) {
    for (const int starters : {0, 1, 6}) {
        SCOPED_TRACE(starters);
        Runtime runtime;
        std::vector<std::thread> threads;
        for (int i = 0; i < starters; ++i)
            threads.emplace_back([&runtime] { runtime.start_quick_pool(); });
        for (auto& thread : threads)
            thread.join();
        std::vector<std::future<std::thread::id>> ran;
        for (int i = 0; i < 4; ++i) {
            auto task = std::make_shared<std::promise<std::thread::id>>();
            ran.push_back(task->get_future());
            runtime.post(Pool::Quick, [task] { task->set_value(std::this_thread::get_id()); });
        }
        for (auto& answer : ran) {
            ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
            EXPECT_NE(answer.get(), std::this_thread::get_id());
        }
    }
}

TEST(RuntimeTest, ARuntimeThatRanNoQuickTaskEnds) {
    auto ended = std::async(std::launch::async, [] {
        Runtime runtime;
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        runtime.post(Pool::Blocking, [done] { done->set_value(); });
        future.wait();
    });
    EXPECT_EQ(ended.wait_for(60s), std::future_status::ready);
}

}  // namespace
}  // namespace qv::core
