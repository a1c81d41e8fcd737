#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "backend/relay_fixture.h"
#include "core/host_state.h"

namespace qv::backend {
namespace {

using core::kBackendRateLimitKey;
using core::rate_limit_interval;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using test::HandClock;

std::string outcome(const Status& status) { return status ? "pass" : status.error().message; }

std::string refused(std::string_view key, int rest) {
    return "Rate limited: " + std::string(key) + " - please wait " + std::to_string(rest) + "ms before retrying";
}

TEST(RateLimiter, IntervalPerKeyMatchedExactly) {
    const struct {
        const char* key;
        int interval_ms;
    } cases[] = {
        {"file_operation", 20},   {"backend_api_request", 50}, {"token_operation", 100},
        {"Backend_API_Request", 100}, {"backend_api_request ", 100}, {"", 100}, {"anything", 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rate_limit_interval(c.key), milliseconds(c.interval_ms)) << c.key;
}

TEST(RateLimiter, RefusalDoesNotMoveTheWindow) {
    // Times in ms and what each call gets.
    const struct {
        int at_ms;
        std::string expected;
    } steps[] = {
        {1000, "pass"},
        {1030, refused("backend_api_request", 20)},
        {1049, refused("backend_api_request", 1)},
        {1050, "pass"},  // an elapsed time equal to the interval passes
        {1060, refused("backend_api_request", 40)},
        {1099, refused("backend_api_request", 1)},
        {1100, "pass"},
    };
    core::HostState tracker;
    HandClock clock{milliseconds(1000)};
    for (const auto& step : steps) {
        clock.set(milliseconds(step.at_ms));
        EXPECT_EQ(outcome(tracker.rate_limit_check(clock, kBackendRateLimitKey)), step.expected) << "at " << step.at_ms;
    }
}

TEST(RateLimiter, PartialMillisecondsNeverReportAZeroWait) {
    core::HostState tracker;
    HandClock clock(microseconds(5'000'000));
    ASSERT_TRUE(tracker.rate_limit_check(clock, "file_operation"));
    clock.advance(microseconds(19'999));
    EXPECT_EQ(outcome(tracker.rate_limit_check(clock, "file_operation")), refused("file_operation", 1));
    clock.advance(microseconds(1));
    EXPECT_EQ(outcome(tracker.rate_limit_check(clock, "file_operation")), "pass");
}

TEST(RateLimiter, KeysHaveSeparateWindows) {
    core::HostState tracker;
    HandClock clock{milliseconds(1000)};
    EXPECT_TRUE(tracker.rate_limit_check(clock, "backend_api_request"));
    EXPECT_TRUE(tracker.rate_limit_check(clock, "token_operation"));
    EXPECT_TRUE(tracker.rate_limit_check(clock, "other"));
    EXPECT_EQ(outcome(tracker.rate_limit_check(clock, "other")), refused("other", 100));
    EXPECT_EQ(outcome(tracker.rate_limit_check(clock, "backend_api_request")), refused("backend_api_request", 50));
}

TEST(RateLimiter, ClockThatWentBackLetsTheCallThrough) {
    core::HostState tracker;
    HandClock clock(milliseconds(10'000));
    ASSERT_TRUE(tracker.rate_limit_check(clock, kBackendRateLimitKey));
    clock.set(milliseconds(9'000));
    EXPECT_TRUE(tracker.rate_limit_check(clock, kBackendRateLimitKey));
    // The new window starts at the time just recorded.
    clock.set(milliseconds(9'049));
    EXPECT_EQ(outcome(tracker.rate_limit_check(clock, kBackendRateLimitKey)), refused("backend_api_request", 1));
}

// A clock that moves one microsecond forward at every read. Read outside the
// limiter's lock, a caller holding an earlier reading can store after one
// holding a later reading and then look like a clock that went back, which
// lets a second call through. Read under the lock, every reading is at least
// the stored time, and the whole run (well under 50 ms of this clock) lets
// exactly one call pass.
class TickingClock final : public platform::Clock {
public:
    std::int64_t unix_seconds() const override { return 0; }
    std::int64_t unix_millis() const override { return 0; }
    std::chrono::steady_clock::time_point monotonic_now() const override {
        const auto at = m_ticks.fetch_add(1);
        // Give other callers the chance to run between this reading and
        // whatever the limiter does next.
        std::this_thread::yield();
        return std::chrono::steady_clock::time_point(microseconds(at));
    }

private:
    mutable std::atomic<std::int64_t> m_ticks{1'000'000};
};

TEST(RateLimiter, RacingCallersLetExactlyOneThrough) {
    constexpr int kRounds = 10;
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 50;  // 400 readings per round: 0.4 ms of this clock
    for (int round = 0; round < kRounds; ++round) {
        core::HostState tracker;
        TickingClock clock;
        std::atomic<int> passed{0};
        std::barrier start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                for (int i = 0; i < kCallsPerThread; ++i) {
                    if (tracker.rate_limit_check(clock, kBackendRateLimitKey))
                        ++passed;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        ASSERT_EQ(passed.load(), 1) << "round " << round;
    }
}

TEST(RateLimiter, ProcessWideTableIsShared) {
    // Every command reaches the process's one table through its context's
    // host state; use a key no other case takes.
    test::RelayContext relay;
    const core::Context& context = relay.context;
    HandClock clock(milliseconds(42'000));
    ASSERT_TRUE(context.state.rate_limit_check(clock, "rate_limiter_test_key"));
    EXPECT_EQ(outcome(context.state.rate_limit_check(clock, "rate_limiter_test_key")), refused("rate_limiter_test_key", 100));
}

}  // namespace
}  // namespace qv::backend
