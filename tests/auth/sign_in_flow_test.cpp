// A whole sign-in through quorvend-invoke: the real dispatcher, Secret
// Service and HTTP client, with the identity platform's token endpoint played
// by a local HTTPS stand-in.
#include <gtest/gtest.h>

#include <sstream>

#include "auth/auth_fixtures.h"
#include "support/interactive_driver.h"

namespace qv::auth {
namespace {

using test::clear_vault_items;
using test::InteractiveDriver;
using test::long_token;
using test::make_id_token;
using test::secret_lookup;
using test::TokenEndpointStandIn;
using test::vault_accounts;

// Client and tenant ids shared by every command that needs them; with() adds each call's other
// arguments to them.
const core::Json kIds = {{"clientId", "client-1"}, {"tenantId", "tenant-1"}};

// Returns a copy of base with each key of more set on it. A key in both takes more's value, and
// kIds itself stays unchanged because base is taken by value.
core::Json with(core::Json base, const core::Json& more) {
    for (auto it = more.begin(); it != more.end(); ++it)
        base[it.key()] = it.value();
    return base;
}

class SignInFlow : public ::testing::Test {
protected:
    // The Secret Service is reached over the session bus this variable names. The vault is emptied
    // before and after each test so that no test starts from tokens another one stored.
    void SetUp() override {
        test::required_env("DBUS_SESSION_BUS_ADDRESS");
        clear_vault_items();
    }
    void TearDown() override { clear_vault_items(); }
    TokenEndpointStandIn endpoint;
};

TEST_F(SignInFlow, SignInRefreshAndSignOut) {
    const std::string access = long_token(2700, 'A');
    const std::string refresh = long_token(1300, 'R');
    const std::string id = make_id_token(
        R"({"name":"Ada Lovelace","email":"ada@example.test","preferred_username":"ada@example.test","oid":"0000-1","tid":"t"})");
    const std::string refreshed = long_token(2000, 'B');
    // The endpoint answers by grant type. An authorization code always gets a full set valid for
    // 3600 seconds. A refresh gets only a new access token, and only when it presents the refresh
    // token issued here. Anything else gets a 400 invalid_grant.
    endpoint.answer_with([&](const std::map<std::string, std::string>& form) {
        if (form.at("grant_type") == "authorization_code")
            return TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body(access, refresh, id, 3600));
        if (form.at("grant_type") == "refresh_token" && form.at("refresh_token") == refresh)
            return TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body(refreshed, {}, {}, 3600));
        return TokenEndpointStandIn::json_reply(400, "Bad Request", R"({"error":"invalid_grant"})");
    });

    InteractiveDriver driver(endpoint.client_env());
    // Each call returns the parsed answer, which holds either ok or err along with an id that
    // counts up from 1, as the first expectation shows.
    ASSERT_TRUE(driver.started());

    // Signed out.
    EXPECT_EQ(driver.call("is_authenticated"), core::Json::parse(R"({"id":1,"ok":false})"));
    // Signed out, user info fails when it reads chunk 0 of the ID token, not when it reads the
    // metadata.
    EXPECT_EQ(driver.call("get_user_info")["err"],
              "Failed to retrieve token chunk 0: No matching entry found in secure storage");
    EXPECT_EQ(driver.call("get_access_token", kIds)["err"], "No tokens found. Please sign in.");

    // Start: the URL for the system browser and the state.
    const core::Json started = driver.call(
        "start_auth_flow",
        with(kIds, {{"redirectUri", "thequorvend://auth/callback"}, {"scopes", "openid profile offline_access"}}));
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    const std::string url = started["ok"]["url"];
    const std::string state = started["ok"]["state"];
    // rfind at position 0 is a prefix test. The client id shows that hyphens are percent-encoded,
    // and the scope check below shows the same for spaces and underscores.
    EXPECT_EQ(url.rfind("https://login.quorvend.test/tenant-1/oauth2/v2.0/authorize?client_id=client%2D1&", 0), 0u) << url;
    EXPECT_NE(url.find("&scope=openid%20profile%20offline%5Faccess&"), std::string::npos);
    // The ok object keeps its key order, so url comes before state.
    EXPECT_EQ(started["ok"].begin().key(), "url");
    endpoint.expect_challenge_of(url);

    // The redirect comes back with the code and the state.
    const std::string redirect = "thequorvend://auth/callback?code=M.C5_BAY.2-xyz&state=" + state;
    const core::Json finish_args =
        with(kIds, {{"callbackUrl", redirect}, {"redirectUri", "thequorvend://auth/callback"}});
    EXPECT_EQ(driver.call("handle_oauth_callback", finish_args)["ok"], "Authentication successful");
    // There is exactly one token request, the code exchange. The ampersands on both sides show
    // that the code is neither the first nor the last form field.
    ASSERT_EQ(endpoint.requests().size(), 1u);
    EXPECT_NE(endpoint.requests()[0].body.find("&code=M.C5_BAY.2-xyz&"), std::string::npos);

    EXPECT_EQ(driver.call("is_authenticated")["ok"], true);
    const core::Json info = driver.call("get_user_info");
    // Only four claims come back, in this order; tid from the ID token is dropped.
    EXPECT_EQ(
        core::to_json_text(info["ok"]),
        R"({"name":"Ada Lovelace","email":"ada@example.test","preferred_username":"ada@example.test","oid":"0000-1"})");
    EXPECT_EQ(driver.call("get_access_token", kIds)["ok"], access);
    // Still one request: an access token outside the expiry margin is returned from the vault
    // without a refresh.
    EXPECT_EQ(endpoint.requests().size(), 1u);
    // The same redirect again: the session is gone.
    EXPECT_EQ(driver.call("handle_oauth_callback", finish_args)["err"], "No OAuth session found");

    // Let the access token run into the expiry margin: the next call refreshes.
    auto keychain = platform::make_secret_service_keychain();
    // The metadata is rewritten directly in the Secret Service so that the stored access token now
    // ends 120 seconds from now, inside the 300-second margin, without any waiting.
    auto metadata = read_token_metadata(*secret_lookup("token_metadata"));
    ASSERT_TRUE(metadata.ok());
    metadata->expires_at = static_cast<std::uint64_t>(std::time(nullptr)) + 120;
    ASSERT_TRUE(keychain->set(TOKEN_STORAGE_SERVICE, "token_metadata", write_token_metadata(*metadata)).ok());
    // Inside the margin the session counts as signed out, yet get_access_token still refreshes
    // with the stored refresh token.
    EXPECT_EQ(driver.call("is_authenticated")["ok"], false);
    EXPECT_EQ(driver.call("get_access_token", kIds)["ok"], refreshed);
    ASSERT_EQ(endpoint.requests().size(), 2u);
    // The refresh body is form-encoded in this fixed field order. Unlike in the authorize URL, the
    // hyphen in client-1 is sent as is.
    EXPECT_EQ(endpoint.requests()[1].body, "client_id=client-1&grant_type=refresh_token&refresh_token=" + refresh);
    EXPECT_EQ(driver.call("is_authenticated")["ok"], true);
    // The refresh reply carried no ID token, so user info still comes from the one stored at
    // sign-in.
    EXPECT_EQ(driver.call("get_user_info")["ok"]["name"], "Ada Lovelace");

    EXPECT_EQ(driver.call("sign_out")["ok"], "Signed out successfully");
    // Sign-out removes every vault item, and a second sign-out on an empty vault still succeeds.
    EXPECT_TRUE(vault_accounts().empty());
    EXPECT_EQ(driver.call("is_authenticated")["ok"], false);
    EXPECT_EQ(driver.call("sign_out")["ok"], "Signed out successfully");
    // finish must report 0 once the session has ended.
    EXPECT_EQ(driver.finish(), 0);

    // Standard output holds only answers; the vault's progress is on
    // standard error, and never shows a token.
    for (const auto& line : driver.lines()) {
        // The trace shows only the first 80 characters, so a failing line does not print a whole
        // token.
        SCOPED_TRACE(line.substr(0, 80));
        EXPECT_TRUE(core::Json::accept(line));
        // Each line must be one complete JSON value that starts with the id key.
        EXPECT_EQ(line.rfind("{\"id\":", 0), 0u);
    }
    std::size_t progress_lines = 0;
    std::istringstream errors(driver.standard_error());
    for (std::string line; std::getline(errors, line);) {
        if (line.rfind("🔐 [token_storage] ", 0) != 0)
            continue;
        ++progress_lines;
        // Only progress lines are checked, and a leak is searched for by the first 24 characters
        // of each of the four tokens.
        for (const auto& secret : {access, refresh, id, refreshed})
            EXPECT_EQ(line.find(secret.substr(0, 24)), std::string::npos) << line.substr(0, 80);
    }
    // At least one progress line must be seen, or the loop above would pass without checking
    // anything.
    EXPECT_GT(progress_lines, 0u);
}

// Sign-out between start and callback discards the pending session. The callback then fails, and
// no code exchange reaches the endpoint even though it would answer 200.
TEST_F(SignInFlow, SignOutDropsAPendingSignIn) {
    endpoint.answer_with(TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body("a", {}, {}, 3600)));
    InteractiveDriver driver(endpoint.client_env());
    const core::Json started = driver.call(
        "start_auth_flow", with(kIds, {{"redirectUri", "thequorvend://auth/callback"}, {"scopes", "openid"}}));
    const std::string state = started["ok"]["state"];
    EXPECT_EQ(driver.call("sign_out")["ok"], "Signed out successfully");
    const core::Json finish_args = with(kIds, {{"callbackUrl", "thequorvend://auth/callback?code=c&state=" + state},
                                               {"redirectUri", "thequorvend://auth/callback"}});
    EXPECT_EQ(driver.call("handle_oauth_callback", finish_args)["err"], "No OAuth session found");
    EXPECT_TRUE(endpoint.requests().empty());
}

// Each case lacks or mistypes arguments, and the error must name, in backticks, the first bad key
// in the order the command reads them. Case four has only clientId yet names callbackUrl, so
// callbackUrl is read before clientId. Case two also lacks redirectUri yet names tenantId, so
// tenantId is read before redirectUri.
TEST_F(SignInFlow, ArgumentsAreReadInOrderBeforeAnythingRuns) {
    InteractiveDriver driver(endpoint.client_env());
    struct Case {
        const char* cmd;
        core::Json args;
        const char* bad_key;
    };
    const Case cases[] = {
        {"start_auth_flow", {{"tenantId", "t"}, {"redirectUri", "r"}, {"scopes", "s"}}, "clientId"},
        {"start_auth_flow", {{"clientId", "c"}, {"tenantId", 5}, {"scopes", "s"}}, "tenantId"},
        {"handle_oauth_callback", {{"callbackUrl", "x"}, {"clientId", "c"}, {"tenantId", "t"}}, "redirectUri"},
        {"handle_oauth_callback", {{"clientId", "c"}}, "callbackUrl"},
        {"get_access_token", {{"clientId", nullptr}, {"tenantId", "t"}}, "clientId"},
        {"get_access_token", {{"clientId", "c"}}, "tenantId"},
    };
    for (const auto& c : cases) {
        const core::Json answer = driver.call(c.cmd, c.args);
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        EXPECT_NE(answer["err"].get<std::string>().find(std::string("`") + c.bad_key + "`"), std::string::npos)
            << answer.dump();
    }
    // No request reaches the endpoint, because argument errors are raised before any network work.
    EXPECT_TRUE(endpoint.requests().empty());
}

}  // namespace
}  // namespace qv::auth
