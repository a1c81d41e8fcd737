/*
 * Runs the session commands against the real keychain, with an empty vault and no pending sign-in
 * before and after each test, so results depend only on what each test stores. Tokens are written
 * through vault_of, and the commands read them back to decide sign-in state, user claims and
 * sign-out.
 */
#include "auth/session_commands.h"

#include <gtest/gtest.h>

#include "auth/auth_fixtures.h"
#include "auth/token_vault_access.h"
#include "core/host_state.h"

namespace qv::auth {
namespace {

using test::clear_vault_items;
using test::make_id_token;
using test::TestHost;
using test::vault_accounts;

class SessionCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The keychain is reached over the session bus, whose address this requires.
        test::required_env("DBUS_SESSION_BUS_ADDRESS");
        clear_vault_items();
        host.context.state.clear_oauth_session();
    }
    void TearDown() override {
        clear_vault_items();
        host.context.state.clear_oauth_session();
    }
    TestHost host;
};

TEST_F(SessionCommands, BeforeAnySignIn) {
    EXPECT_FALSE(is_authenticated(host.context));
    // With nothing stored, reading the token's first chunk is the first step to fail.
    EXPECT_EQ(get_user_info(host.context).error().message,
              "Failed to retrieve token chunk 0: No matching entry found in secure storage");
    EXPECT_EQ(sign_out(host.context), "Signed out successfully");
}

TEST_F(SessionCommands, ClaimsOutliveTheExpiryMargin) {
    const std::string id = make_id_token(R"({"preferred_username":"p@example.test","oid":"o"})");
    // Stored at the start time with 299 seconds of validity, the set falls inside the expiry
    // margin. The claims are still read from the ID token, with absent name and email reported as
    // null.
    ASSERT_TRUE(vault_of(host.context).store_tokens("a", "r", id, 299, "Bearer").ok());
    EXPECT_FALSE(is_authenticated(host.context));
    EXPECT_EQ(core::to_json_text(user_info_to_json(get_user_info(host.context).value())),
              R"({"name":null,"email":null,"preferred_username":"p@example.test","oid":"o"})");
    // One second earlier with 302 seconds, expires_at is the start time plus 301, leaving 302
    // seconds, which is outside the margin.
    host.clock.advance(std::chrono::seconds(-1));
    ASSERT_TRUE(vault_of(host.context).store_tokens("a", "r", id, 302, "Bearer").ok());
    EXPECT_TRUE(is_authenticated(host.context));
}

TEST_F(SessionCommands, SignOutEmptiesTheVaultAndThePendingSession) {
    // A 2500-character access token needs more than one chunk, so sign-out has several items to
    // remove.
    ASSERT_TRUE(vault_of(host.context).store_tokens(std::string(2500, 'a'), "r", "h.e30.s", 3600, "Bearer").ok());
    ASSERT_TRUE(host.context.state.replace_oauth_session(core::OAuthSession{"v", "c", "s", 1'700'000'000}).ok());
    EXPECT_EQ(sign_out(host.context), "Signed out successfully");
    EXPECT_TRUE(vault_accounts().empty());
    EXPECT_EQ(host.context.state.oauth_session("s", host.clock).error().message, "No OAuth session found");
    // A second sign-out with nothing stored still succeeds.
    EXPECT_EQ(sign_out(host.context), "Signed out successfully");
}

}  // namespace
}  // namespace qv::auth
