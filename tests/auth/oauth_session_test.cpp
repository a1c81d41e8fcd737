/*
 * Tests the single pending OAuth session kept in HostState. It covers how oauth_session answers a
 * lookup by state at a given clock time, and how replace, clear and clear-if-state change it. A
 * fixture helper stores a session with a fixed verifier and challenge, so each test picks only the
 * state and creation time and then moves the hand clock.
 */
#include <gtest/gtest.h>

#include "auth/auth_fixtures.h"
#include "core/host_state.h"

namespace qv::auth {
namespace {

using core::OAuthSession;

class OAuthSessionTest : public ::testing::Test {
protected:
    void start(std::string state, std::uint64_t at) {
        // The assertion sits in a void helper, so a failed store ends the helper rather than the
        // whole test body.
        ASSERT_TRUE(host_state.replace_oauth_session(OAuthSession{"verifier", "challenge", std::move(state), at}).ok());
    }
    core::HostState host_state;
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
    // The maximum age is 600 seconds: for a session created at 1'000'000, a lookup at 1'000'600
    // passes and one at 1'000'601 expires. A wrong state at an expired time still reports the
    // state, so state is compared first.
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
            // The answer is compared whole, so a lookup returns every stored field unchanged.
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
    // A second lookup still succeeds, so reading the session does not remove it.
    EXPECT_TRUE(host_state.oauth_session("s", clock).ok());
    host_state.clear_oauth_session();
    EXPECT_EQ(host_state.oauth_session("s", clock).error().message, "No OAuth session found");
    host_state.clear_oauth_session();  // clearing nothing is fine
}

TEST_F(OAuthSessionTest, ClearIfStateLeavesANewerSession) {
    start("newer", 1'000'000);
    // A non-matching state leaves the session, so cleanup for a finished sign-in cannot remove one
    // started after it.
    host_state.clear_oauth_session_if_state("older");
    EXPECT_TRUE(host_state.oauth_session("newer", clock).ok());
    host_state.clear_oauth_session_if_state("newer");
    EXPECT_EQ(host_state.oauth_session("newer", clock).error().message, "No OAuth session found");
}

}  // namespace
}  // namespace qv::auth
