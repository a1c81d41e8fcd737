// The host state's own rules: the pending sign-in's state and age checks and
// the rate-limit windows.
#include "core/host_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "support/hand_clock.h"
#include "support/no_events.h"
#include "support/real_context.h"

namespace qv::core {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using test::HandClock;

class OAuthSessionTest : public ::testing::Test {
protected:
    void start(std::string state, std::uint64_t at) {
        ASSERT_TRUE(host_state.replace_oauth_session(OAuthSession{"verifier", "challenge", std::move(state), at}).ok());
    }
    HostState host_state;
    test::HandClock clock{std::chrono::seconds(1'000'000)};
};

TEST_F(OAuthSessionTest, NothingPending) {
    EXPECT_EQ(host_state.oauth_session("s", clock).error().message, "No OAuth session found");
}

TEST_F(OAuthSessionTest, StateAndAgeRules) {
    struct Case {
        const char* asked;
        std::int64_t now;
        const char* error;  // nullptr: the copy is answered
    };
    const Case cases[] = {
        {"state-1", 1'000'000, nullptr},
        {"state-1", 1'000'600, nullptr},                   // exactly the maximum age
        {"state-1", 1'000'601, "OAuth session expired"},
        {"state-1", 999'999, "OAuth session expired"},     // clock went back: unsigned age
        {"STATE-1", 1'000'000, "Invalid state parameter"}, // exact, case-sensitive
        {"state-", 1'000'000, "Invalid state parameter"},
        {"wrong", 1'000'601, "Invalid state parameter"},   // state before age
    };
    start("state-1", 1'000'000);
    for (const auto& c : cases) {
        clock.set(std::chrono::seconds(c.now));
        auto session = host_state.oauth_session(c.asked, clock);
        if (c.error == nullptr) {
            ASSERT_TRUE(session.ok()) << c.asked << " at " << c.now << ": " << session.error().message;
            EXPECT_EQ(*session, (OAuthSession{"verifier", "challenge", "state-1", 1'000'000}));
        } else {
            ASSERT_FALSE(session.ok()) << c.asked << " at " << c.now;
            EXPECT_EQ(session.error().message, c.error) << c.asked << " at " << c.now;
        }
    }
}

TEST_F(OAuthSessionTest, LookupDoesNotConsumeAndClearEmpties) {
    start("s", 1'000'000);
    EXPECT_TRUE(host_state.oauth_session("s", clock).ok());
    EXPECT_TRUE(host_state.oauth_session("s", clock).ok());
    host_state.clear_oauth_session();
    EXPECT_EQ(host_state.oauth_session("s", clock).error().message, "No OAuth session found");
    host_state.clear_oauth_session();  // clearing nothing is fine
}

TEST_F(OAuthSessionTest, ClearIfStateLeavesANewerSession) {
    start("newer", 1'000'000);
    host_state.clear_oauth_session_if_state("older");
    EXPECT_TRUE(host_state.oauth_session("newer", clock).ok());
    host_state.clear_oauth_session_if_state("newer");
    EXPECT_EQ(host_state.oauth_session("newer", clock).error().message, "No OAuth session found");
}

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
    HostState tracker;
    HandClock clock{milliseconds(1000)};
    for (const auto& step : steps) {
        clock.set(milliseconds(step.at_ms));
        EXPECT_EQ(outcome(tracker.rate_limit_check(clock, kBackendRateLimitKey)), step.expected) << "at " << step.at_ms;
    }
}

TEST(RateLimiter, PartialMillisecondsNeverReportAZeroWait) {
    HostState tracker;
    HandClock clock(microseconds(5'000'000));
    ASSERT_TRUE(tracker.rate_limit_check(clock, "file_operation"));
    clock.advance(microseconds(19'999));
    EXPECT_EQ(outcome(tracker.rate_limit_check(clock, "file_operation")), refused("file_operation", 1));
    clock.advance(microseconds(1));
    EXPECT_EQ(outcome(tracker.rate_limit_check(clock, "file_operation")), "pass");
}

TEST(RateLimiter, KeysHaveSeparateWindows) {
    HostState tracker;
    HandClock clock{milliseconds(1000)};
    EXPECT_TRUE(tracker.rate_limit_check(clock, "backend_api_request"));
    EXPECT_TRUE(tracker.rate_limit_check(clock, "token_operation"));
    EXPECT_TRUE(tracker.rate_limit_check(clock, "other"));
    EXPECT_EQ(outcome(tracker.rate_limit_check(clock, "other")), refused("other", 100));
    EXPECT_EQ(outcome(tracker.rate_limit_check(clock, "backend_api_request")), refused("backend_api_request", 50));
}

TEST(RateLimiter, ClockThatWentBackLetsTheCallThrough) {
    HostState tracker;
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
        HostState tracker;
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
    test::RealParts parts;
    HandClock clock(milliseconds(42'000));
    platform::ProcessEnvironment environment;
    HostSettings settings;
    test::NoEvents events;
    const Context context = parts.context(clock, environment, settings, events);
    ASSERT_TRUE(context.state.rate_limit_check(clock, "rate_limiter_test_key"));
    EXPECT_EQ(outcome(context.state.rate_limit_check(clock, "rate_limiter_test_key")), refused("rate_limiter_test_key", 100));
}

}  // namespace
}  // namespace qv::core
