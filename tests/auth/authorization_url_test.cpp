/*
 * Checks that building a sign-in URL both returns the authorize address and records a pending PKCE
 * session in the host state. A hand-set clock fixes the session's creation time. Each test calls
 * build_authorization_url on a fresh HostState, then reads the session back with oauth_session
 * under the returned state and compares it with the URL's query. Query values are percent-encoded
 * except letters and digits. The tenant goes into the path unencoded, and a second call replaces
 * the first session.
 */
#include "auth/authorization_url.h"

#include <gtest/gtest.h>

#include <regex>

#include "auth/auth_fixtures.h"
#include "auth/pkce.h"
#include "core/host_state.h"

namespace qv::auth {
namespace {


class AuthorizationUrl : public ::testing::Test {
protected:
    core::HostState host_state;
    // Fixed at 1'700'000'000 seconds so that created_at can be compared exactly.
    test::HandClock clock{std::chrono::seconds(1'700'000'000)};
};

TEST_F(AuthorizationUrl, HasTheFixedFormAndStoresTheSession) {
    auto response = build_authorization_url(host_state, "login.quorvend.test", clock, "abc", "common",
                                            "thequorvend://auth/callback", "openid profile");
    ASSERT_TRUE(response.ok()) << response.error().message;
    const auto session = host_state.oauth_session(response->state, clock);
    ASSERT_TRUE(session.ok()) << session.error().message;

    EXPECT_EQ(session->state, response->state);
    EXPECT_EQ(session->code_verifier.size(), 128u);
    EXPECT_EQ(session->code_challenge, code_challenge_for(session->code_verifier));
    // A 32-byte digest in unpadded base64url takes 43 characters: 32 × 4 / 3 is 42.7, rounded up.
    EXPECT_EQ(session->code_challenge.size(), 43u);
    EXPECT_EQ(session->created_at, 1'700'000'000u);

    const std::string expected =
        "https://login.quorvend.test/common/oauth2/v2.0/authorize?client_id=abc&response_type=code"
        "&redirect_uri=thequorvend%3A%2F%2Fauth%2Fcallback&response_mode=query&scope=openid%20profile"
        "&state=" + platform::url::percent_encode_alnum(session->state) +
        "&code_challenge=" + platform::url::percent_encode_alnum(session->code_challenge) +
        "&code_challenge_method=S256&prompt=select_account";
    EXPECT_EQ(response->url, expected);
    // Minus and underscore of the state are written %2D and %5F, never raw.
    const auto query = response->url.substr(response->url.find('?') + 1);
    // Underscores pass here only because parameter names such as client_id contain them; the exact
    // comparison above is what pins the encoding of values.
    EXPECT_TRUE(std::regex_match(query, std::regex("[A-Za-z0-9_=&%]*")));
    EXPECT_EQ(query.find('-'), std::string::npos);
}

TEST_F(AuthorizationUrl, EncodesEveryByteButLettersAndDigits) {
    auto response =
        build_authorization_url(host_state, "login.quorvend.test", clock, "a-b.c_d~e", "t", "x:/ y", "\xC3\xA9+");
    ASSERT_TRUE(response.ok());
    EXPECT_NE(response->url.find("client_id=a%2Db%2Ec%5Fd%7Ee&"), std::string::npos) << response->url;
    EXPECT_NE(response->url.find("redirect_uri=x%3A%2F%20y&"), std::string::npos);
    EXPECT_NE(response->url.find("scope=%C3%A9%2B&"), std::string::npos);
}

TEST_F(AuthorizationUrl, TenantGoesIntoThePathAsPassed) {
    auto response = build_authorization_url(host_state, "login.quorvend.test", clock, "abc", "a/b?c", "r", "s");
    ASSERT_TRUE(response.ok());
    // rfind at 0 is a prefix test; the tenant's slash and question mark stay raw, so the path
    // holds a '?' before the real query.
    EXPECT_EQ(response->url.rfind("https://login.quorvend.test/a/b?c/oauth2/v2.0/authorize?client_id=abc&", 0), 0u)
        << response->url;
}

TEST_F(AuthorizationUrl, EachStartReplacesTheSessionWithFreshValues) {
    auto first = build_authorization_url(host_state, "login.quorvend.test", clock, "abc", "common", "r", "s");
    auto second = build_authorization_url(host_state, "login.quorvend.test", clock, "abc", "common", "r", "s");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first->state, second->state);
    // The older state gets the mismatch error rather than the no-session one, because only one
    // session slot is kept and it now holds the second state.
    EXPECT_EQ(host_state.oauth_session(first->state, clock).error().message, "Invalid state parameter");
    EXPECT_TRUE(host_state.oauth_session(second->state, clock).ok());
}

TEST_F(AuthorizationUrl, ResponseJsonHasUrlThenState) {
    EXPECT_EQ(core::to_json_text(auth_url_response_to_json({"https://x/", "st"})),
              R"({"url":"https://x/","state":"st"})");
}

}  // namespace
}  // namespace qv::auth
