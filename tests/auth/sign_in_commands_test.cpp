// The sign-in commands as typed functions, over the real keychain and HTTP
// client, against a local HTTPS stand-in for the identity platform.
#include "auth/sign_in_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "auth/auth_fixtures.h"
#include "auth/session_commands.h"
#include "auth/token_vault_access.h"
#include "core/host_state.h"

namespace qv::auth {
namespace {

using test::clear_vault_items;
using test::long_token;
using test::make_id_token;
using test::secret_lookup;
using test::TestHost;
using test::TokenEndpointStandIn;
using test::vault_accounts;

// Fixed client and tenant let request bodies and the token path, /tenant-1/oauth2/v2.0/token, be
// compared as exact text.
constexpr const char* kClient = "client-1";
constexpr const char* kTenant = "tenant-1";
constexpr const char* kRedirectUri = "thequorvend://auth/callback";

class SignInCommands : public ::testing::Test {
protected:
    // The token endpoint is created and its client settings exported before TestHost is built, so
    // the host starts with them already in the environment. Vault and pending session are then
    // emptied so that no test sees another's state.
    void SetUp() override {
        test::required_env("DBUS_SESSION_BUS_ADDRESS");
        endpoint = std::make_unique<TokenEndpointStandIn>();
        endpoint->export_client_env();
        host = std::make_unique<TestHost>();
        clear_vault_items();
        ctx().state.clear_oauth_session();
    }
    // Empties the same two places so that a failing test leaves nothing behind for the next.
    void TearDown() override {
        clear_vault_items();
        ctx().state.clear_oauth_session();
    }

    // Every command here takes this context; its state holds the one pending sign-in.
    const core::Context& ctx() { return host->context; }

    // Starts a sign-in and lets the stand-in know its PKCE challenge.
    std::string start() {
        auto response = start_auth_flow(ctx(), kClient, kTenant, kRedirectUri, "openid profile offline_access");
        EXPECT_TRUE(response.ok());
        // The endpoint learns this URL's challenge so that it can refuse an exchange whose
        // verifier does not match it.
        endpoint->expect_challenge_of(response->url);
        return response->state;
    }
    // Builds a redirect as the platform sends it back, with an extra session_state parameter
    // beside code and state.
    static std::string redirect(const std::string& state, const std::string& code = "code-1") {
        return std::string(kRedirectUri) + "?code=" + code + "&state=" + state + "&session_state=s";
    }
    // Uses the same client, tenant and redirect URI as start, since the exchange posts the
    // redirect URI again.
    Result<std::string> callback(const std::string& url) {
        return handle_oauth_callback(ctx(), url, kClient, kTenant, kRedirectUri);
    }
    // True while a session with this state exists and is no older than the maximum age.
    bool pending(const std::string& state) { return ctx().state.oauth_session(state, host->clock).ok(); }
    // Stores a set with no ID token straight into the vault; with the clock at 1'700'000'000,
    // expires_in 100 gives expires_at 1'700'000'100.
    void store(const std::string& access, std::optional<std::string> refresh, std::uint64_t expires_in) {
        ASSERT_TRUE(vault_of(ctx()).store_tokens(access, refresh, std::nullopt, expires_in, "Bearer").ok());
    }

    // Declared before host, so on destruction the host goes first and the endpoint last.
    std::unique_ptr<TokenEndpointStandIn> endpoint;
    std::unique_ptr<TestHost> host;
};

TEST_F(SignInCommands, CodeExchangePostsTheFormAndStoresLongTokens) {
    // Long values, so that each token spans more than one keychain chunk.
    const std::string access = long_token(3000, 'a');
    const std::string refresh = long_token(1400, 'r');
    // The padded claim makes the ID token long enough to be chunked too.
    const std::string id = make_id_token(R"({"name":"Ada","oid":"o-1","pad":")" + std::string(1500, 'p') + "\"}");
    endpoint->answer_with(TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body(access, refresh, id, 3600)));
    const std::string state = start();
    // Read before the callback, because a successful exchange removes the session.
    const auto verifier = ctx().state.oauth_session(state, host->clock)->code_verifier;

    auto result = callback(redirect(state));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, "Authentication successful");

    const auto requests = endpoint->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/tenant-1/oauth2/v2.0/token");
    EXPECT_EQ(request.tls_server_name, "login.quorvend.test");
    EXPECT_EQ(request.header("Host"), "login.quorvend.test");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(request.header("Authorization"));
    // Counts Content-Type lines in either casing, so a header added twice is caught.
    int content_types = 0;
    for (const auto& line : request.header_lines)
        content_types += line.rfind("Content-Type:", 0) == 0 || line.rfind("content-type:", 0) == 0;
    EXPECT_EQ(content_types, 1);
    // Form fields come in this fixed order, with the redirect URI encoded and the verifier taken
    // from the session.
    EXPECT_EQ(request.body, "client_id=client-1&grant_type=authorization_code&code=code-1"
                            "&redirect_uri=thequorvend%3A%2F%2Fauth%2Fcallback&code_verifier=" + verifier);

    auto stored = vault_of(ctx()).get_tokens();
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    EXPECT_EQ(stored->access_token, access);
    EXPECT_EQ(stored->refresh_token, refresh);
    EXPECT_EQ(stored->id_token, id);
    // 3000 characters in three chunks means a chunk holds from 1000 to 1499 characters.
    EXPECT_EQ(stored->metadata.access_token_chunks, 3u);
    // The clock's 1'700'000'000 plus expires_in 3600.
    EXPECT_EQ(stored->metadata.expires_at, 1'700'003'600u);

    // The session is used up: the same redirect again sends nothing.
    EXPECT_FALSE(pending(state));
    // The missing session is reported before any request, so the endpoint still counts one.
    EXPECT_EQ(callback(redirect(state)).error().message, "No OAuth session found");
    EXPECT_EQ(endpoint->requests().size(), 1u);
}

TEST_F(SignInCommands, FormValuesUseTheWhatwgSerializer) {
    endpoint->answer_with(TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body("a", {}, {}, 3600)));
    const std::string state = start();
    // The code arrives percent-decoded and is re-encoded as a form value. %20 becomes '+', while
    // '*', '-', '.' and '_' stay as they are. '~' becomes %7E, '+' becomes %2B and '/' becomes
    // %2F, and each non-ASCII byte stays percent-encoded.
    ASSERT_TRUE(callback(redirect(state, "a%20b*-._~%2B%2F%C3%A9")).ok());
    EXPECT_NE(endpoint->requests().at(0).body.find("&code=a+b*-._%7E%2B%2F%C3%A9&"), std::string::npos)
        << endpoint->requests().at(0).body;
}

TEST_F(SignInCommands, FailedExchangesKeepTheSessionAndTheVault) {
    using S = TokenEndpointStandIn;
    // An HTML body is not JSON, so it is quoted whole after the status and reason.
    test::StubReply html = S::json_reply(500, "Internal Server Error", "<html><body>Server Error</body></html>");
    html.header_lines = {"Content-Type: text/html"};
    // The body declares ISO-8859-1, so its last byte comes back re-encoded as two UTF-8 bytes.
    test::StubReply latin1 = S::json_reply(502, "Bad Gateway", "caf\xE9");
    latin1.header_lines = {"Content-Type: text/plain; charset=iso-8859-1"};
    struct Case {
        test::StubReply reply;
        std::string error;
        bool prefix_only = false;
    };
    // JSON with an error field gives the error and its description, which is empty when absent.
    // Any other body is quoted after status and reason. A 200 that fails to parse names the JSON
    // fault, and a connection closed without a reply is a request failure. A cut-off error body
    // gives Unknown error. Status 599 shows '<unknown status code>', not the server's reason.
    const std::vector<Case> cases = {
        {S::json_reply(400, "Bad Request", R"({"error":"invalid_grant","error_description":"AADSTS54005: code redeemed","error_codes":[54005]})"),
         "Token exchange failed: invalid_grant - AADSTS54005: code redeemed"},
        {S::json_reply(401, "Unauthorized", R"({"error":"invalid_client"})"), "Token exchange failed: invalid_client - "},
        {S::json_reply(400, "Bad Request", R"({"error_description":"no code"})"),
         "Token exchange failed (400 Bad Request): {\"error_description\":\"no code\"}"},
        {html, "Token exchange failed (500 Internal Server Error): <html><body>Server Error</body></html>"},
        {latin1, "Token exchange failed (502 Bad Gateway): caf\xC3\xA9"},
        {S::json_reply(599, "Odd", "x"), "Token exchange failed (599 <unknown status code>): x"},
        {S::json_reply(200, "OK", ""), "Failed to parse token response: ", true},
        {S::json_reply(200, "OK", R"({"access_token":"a","token_type":"Bearer"})"),
         "Failed to parse token response: missing field `expires_in`"},
        {S::json_reply(200, "OK", R"({"access_token":"a","expires_in":"3600","token_type":"Bearer"})"),
         "Failed to parse token response: ", true},
        {S::json_reply(200, "OK", R"({"access_token":"a","access_token":"b","expires_in":1,"token_type":"Bearer"})"),
         "Failed to parse token response: duplicate field `access_token`"},
        {S::json_reply(200, "OK", R"({"access_token":"a","expires_in":1e999,"token_type":"Bearer"})"),
         "Failed to parse token response: number overflow parsing '1e999'"},
        {test::StubReply::raw_bytes(""), "Token request failed: ", true},
        {test::StubReply::raw_bytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"acc"),
         "Failed to parse token response: ", true},
        // The status arrived but the body did not.
        {test::StubReply::raw_bytes("HTTP/1.1 400 Bad Request\r\nContent-Length: 100\r\n\r\n{\"err"),
         "Token exchange failed (400 Bad Request): Unknown error"},
    };
    const std::string state = start();
    int sent = 0;
    for (const auto& c : cases) {
        endpoint->answer_with(c.reply);
        // A code of its own each time: a code already sent is never sent again.
        auto result = callback(redirect(state, "code-" + std::to_string(++sent)));
        ASSERT_FALSE(result.ok()) << c.error;
        if (c.prefix_only)
            EXPECT_EQ(result.error().message.rfind(c.error, 0), 0u) << result.error().message;
        else
            EXPECT_EQ(result.error().message, c.error);
        // Each failure keeps the pending session, so the user can still finish with another code,
        // and stores nothing.
        EXPECT_TRUE(pending(state)) << c.error;
        EXPECT_TRUE(vault_accounts().empty()) << c.error;
    }
}

TEST_F(SignInCommands, TheVerifierMustMatchTheChallengeOfTheUrl) {
    endpoint->answer_with(TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body("a", {}, {}, 3600)));
    const std::string state = start();
    // Same state, another verifier: the stand-in holds the URL's challenge.
    ASSERT_TRUE(
        ctx().state.replace_oauth_session(core::OAuthSession{long_token(128, 'v'), "", state, 1'700'000'000}).ok());
    EXPECT_EQ(callback(redirect(state)).error().message,
              "Token exchange failed: invalid_grant - PKCE verifier does not match");
    EXPECT_TRUE(vault_accounts().empty());
}

TEST_F(SignInCommands, ASilentEndpointKeepsTheCallWaitingUntilTheConnectionCloses) {
    endpoint->answer_with(test::StubReply::held());
    const std::string state = start();
    // Runs on another thread because the call blocks until the connection closes.
    auto call = std::async(std::launch::async, [&] { return callback(redirect(state)); });
    ASSERT_TRUE(endpoint->wait_for_requests(1));
    // Still unanswered after half a second, so the call is waiting on the held connection.
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    endpoint.reset();  // stops the server and closes the held connection
    auto result = call.get();
    ASSERT_FALSE(result.ok());
    // A closed connection is a request failure, which also keeps the sign-in pending.
    EXPECT_EQ(result.error().message.rfind("Token request failed: ", 0), 0u) << result.error().message;
    EXPECT_TRUE(pending(state));
}

TEST_F(SignInCommands, RedirectsRefusedBeforeAnyRequest) {
    // Starting twice leaves only the newer state pending.
    const std::string older = start();
    const std::string newer = start();
    EXPECT_EQ(callback("no url").error().message, "Invalid callback URL");
    // The error parameter is reported even though the state is current.
    EXPECT_EQ(callback(std::string(kRedirectUri) + "?error=access_denied&state=" + newer).error().message,
              "OAuth error: access_denied - No description");
    EXPECT_EQ(callback(redirect(older)).error().message, "Invalid state parameter");
    // 601 seconds passes the 600-second maximum age.
    host->clock.advance(std::chrono::seconds(601));
    EXPECT_EQ(callback(redirect(newer)).error().message, "OAuth session expired");
    // None of these refusals reached the token endpoint.
    EXPECT_TRUE(endpoint->requests().empty());
    ctx().state.clear_oauth_session();
    EXPECT_EQ(callback(redirect(newer)).error().message, "No OAuth session found");
}

TEST_F(SignInCommands, ASignInStartedDuringTheExchangeSurvivesIt) {
    std::string newer;
    // The handler runs while the exchange is in flight, so this start falls between sending the
    // code and storing the answer.
    endpoint->answer_with([&](const std::map<std::string, std::string>&) {
        // The user starts again while the first code is being redeemed.
        newer = start_auth_flow(ctx(), kClient, kTenant, kRedirectUri, "openid")->state;
        return TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body("a", {}, {}, 3600));
    });
    const std::string state = start();
    ASSERT_TRUE(callback(redirect(state)).ok());
    ASSERT_FALSE(newer.empty());
    // Success removes only the session whose state was redeemed, so the newer start stays pending.
    EXPECT_TRUE(pending(newer));
}

TEST_F(SignInCommands, AccessTokenWithoutRefresh) {
    // An empty vault is refused before any request.
    EXPECT_EQ(get_access_token(ctx(), kClient, kTenant).error().message, "No tokens found. Please sign in.");
    store("stored-access", "refresh-1", 3600);
    EXPECT_EQ(get_access_token(ctx(), kClient, kTenant).value(), "stored-access");
    // Storing with no refresh token keeps the earlier one, so the item is removed directly to
    // reach the missing-refresh error.
    store("stored-access", std::nullopt, 100);  // expired by the margin; refresh token kept from before
    ASSERT_TRUE(host->parts.keychain->remove(TOKEN_STORAGE_SERVICE, "refresh_token").ok());
    EXPECT_EQ(get_access_token(ctx(), kClient, kTenant).error().message,
              "No refresh token available. Please sign in again.");
    store("stored-access", "refresh-1", 100);
    // With the access token item gone, the set counts as absent even though its refresh token and
    // metadata remain.
    ASSERT_TRUE(host->parts.keychain->remove(TOKEN_STORAGE_SERVICE, "access_token").ok());
    EXPECT_EQ(get_access_token(ctx(), kClient, kTenant).error().message, "No tokens found. Please sign in.");
    // No case sent a request: 3600 seconds is valid, and the rest fail before refreshing.
    EXPECT_TRUE(endpoint->requests().empty());
}

TEST_F(SignInCommands, ExpiredTokenIsRefreshedAndStored) {
    const std::string fresh = long_token(2600, 'f');
    endpoint->answer_with(TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body(fresh, {}, {}, 7200)));
    // 299 seconds left counts as expired, so the next call refreshes.
    store("old-access", "refresh+/ 1", 299);
    auto token = get_access_token(ctx(), kClient, kTenant);
    ASSERT_TRUE(token.ok()) << token.error().message;
    EXPECT_EQ(*token, fresh);
    ASSERT_EQ(endpoint->requests().size(), 1u);
    EXPECT_EQ(endpoint->requests()[0].target, "/tenant-1/oauth2/v2.0/token");
    // '+' and '/' are percent-encoded and the space becomes '+'.
    EXPECT_EQ(endpoint->requests()[0].body, "client_id=client-1&grant_type=refresh_token&refresh_token=refresh%2B%2F+1");
    auto stored = vault_of(ctx()).get_tokens();
    EXPECT_EQ(stored->access_token, fresh);
    EXPECT_EQ(stored->refresh_token, "refresh+/ 1");  // the answer carried none
    // 1'700'000'000 plus the new expires_in of 7200.
    EXPECT_EQ(stored->metadata.expires_at, 1'700'007'200u);
    // Valid now: served from the vault.
    EXPECT_EQ(get_access_token(ctx(), kClient, kTenant).value(), fresh);
    EXPECT_EQ(endpoint->requests().size(), 1u);
}

TEST_F(SignInCommands, FailedRefreshesLeaveTheVault) {
    using S = TokenEndpointStandIn;
    // A refusal of the request rather than of the grant.
    const std::string error_body = R"({"error":"invalid_request","error_description":"AADSTS900144: missing scope"})";
    struct Case {
        test::StubReply reply;
        std::string error;
        bool prefix_only = false;
    };
    // Only an invalid_grant refusal drops tokens. A refused request, a server error, an
    // unparseable 200, a closed connection or a cut-off body all leave metadata and access token
    // as they were.
    const std::vector<Case> cases = {
        {S::json_reply(400, "Bad Request", error_body), "Token refresh failed (400 Bad Request): " + error_body},
        {S::json_reply(503, "Service Unavailable", "busy"), "Token refresh failed (503 Service Unavailable): busy"},
        {S::json_reply(200, "OK", "{}"), "Failed to parse token response: missing field `access_token`"},
        {test::StubReply::raw_bytes(""), "Token refresh failed: ", true},
        {test::StubReply::raw_bytes("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 9\r\n\r\nbro"),
         "Token refresh failed (500 Internal Server Error): Unknown error"},
    };
    store("old-access", "refresh-1", 100);
    // The raw metadata text before the cases, so any rewrite shows as a difference.
    const auto before = secret_lookup("token_metadata");
    for (const auto& c : cases) {
        endpoint->answer_with(c.reply);
        auto result = get_access_token(ctx(), kClient, kTenant);
        ASSERT_FALSE(result.ok());
        if (c.prefix_only)
            EXPECT_EQ(result.error().message.rfind(c.error, 0), 0u) << result.error().message;
        else
            EXPECT_EQ(result.error().message, c.error);
        EXPECT_EQ(secret_lookup("token_metadata"), before);
        EXPECT_EQ(secret_lookup("access_token"), "old-access");
    }
    // Each failure leaves the token expired, so every call sends its own refresh request.
    EXPECT_EQ(endpoint->requests().size(), cases.size());
}

TEST_F(SignInCommands, ARevokedGrantDropsTheTokenSet) {
    const std::string body = R"({"error":"invalid_grant","error_description":"AADSTS700082: The refresh token has expired."})";
    endpoint->answer_with(TokenEndpointStandIn::json_reply(400, "Bad Request", body));
    store("old-access", "refresh-1", 100);
    // A refused grant reports the error and removes the whole token set.
    EXPECT_EQ(get_access_token(ctx(), kClient, kTenant).error().message, "Token refresh failed (400 Bad Request): " + body);
    EXPECT_TRUE(vault_accounts().empty());
    EXPECT_FALSE(is_authenticated(ctx()));
    // Signed out: nothing is sent again.
    EXPECT_EQ(get_access_token(ctx(), kClient, kTenant).error().message, "No tokens found. Please sign in.");
    // One request in total: the second call finds no tokens and sends nothing.
    EXPECT_EQ(endpoint->requests().size(), 1u);
}

// Holds the token endpoint's answer until `count` callers have made their
// call (at most a minute), and a while after: a busy machine that starts the
// callers late cannot let the first exchange end before the others join it.
void wait_for_callers(const std::atomic<int>& started, int count) {
    // The minute bounds the wait if a caller never starts, so the handler cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (started.load() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(SignInCommands, ASetStoredDuringARefusedRefreshSurvivesIt) {
    endpoint->answer_with([&](const std::map<std::string, std::string>&) {
        // A sign-in completes while the old refresh token is being refused.
        store("new-access", "refresh-2", 3600);
        return TokenEndpointStandIn::json_reply(400, "Bad Request", R"({"error":"invalid_grant"})");
    });
    store("old-access", "refresh-1", 100);
    // The refusal drops only the set it was refreshing; the set stored meanwhile survives and is
    // served next.
    EXPECT_FALSE(get_access_token(ctx(), kClient, kTenant).ok());
    EXPECT_EQ(get_access_token(ctx(), kClient, kTenant).value(), "new-access");
    EXPECT_EQ(vault_of(ctx()).get_tokens()->refresh_token, "refresh-2");
}

TEST_F(SignInCommands, ConcurrentCallbacksOfOneRedirectShareOneExchange) {
    const std::string access = long_token(2200, 'c');
    // Counts answered exchanges; any after the first gets the already-redeemed refusal, so a
    // second request would turn a success into a failure.
    std::atomic<int> redemptions{0};
    std::atomic<int> started{0};
    endpoint->answer_with([&](const std::map<std::string, std::string>&) {
        // Holds the one answer until all four callers run, then half a second more, so they all
        // reach the exchange before it ends.
        wait_for_callers(started, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The platform honours a code once.
        if (redemptions++ > 0)
            return TokenEndpointStandIn::json_reply(
                400, "Bad Request", R"({"error":"invalid_grant","error_description":"AADSTS54005: already redeemed"})");
        return TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body(access, "refresh-c", {}, 3600));
    });
    // All four deliver the same URL with the same code.
    const std::string url = redirect(start(), "shared-code");
    std::vector<std::future<Result<std::string>>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            ++started;
            return callback(url);
        }));
    for (auto& call : calls) {
        auto result = call.get();
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(*result, "Authentication successful");
    }
    // One request and four successes: callers of the same redirect share the first exchange's
    // outcome.
    EXPECT_EQ(endpoint->requests().size(), 1u);
    EXPECT_EQ(vault_of(ctx()).get_tokens()->access_token, access);
    // Delivered again later: the sign-in is used up, and nothing is sent.
    EXPECT_EQ(callback(url).error().message, "No OAuth session found");
    EXPECT_EQ(endpoint->requests().size(), 1u);
}

TEST_F(SignInCommands, ACodeIsNeverSentTwice) {
    const std::string refused = R"({"error":"invalid_grant","error_description":"AADSTS70008: The code has expired."})";
    endpoint->answer_with(TokenEndpointStandIn::json_reply(400, "Bad Request", refused));
    const std::string state = start();
    const std::string url = redirect(state, "spent-code");
    EXPECT_EQ(callback(url).error().message, "Token exchange failed: invalid_grant - AADSTS70008: The code has expired.");
    // A refused code keeps the sign-in pending.
    EXPECT_TRUE(pending(state));
    // The same redirect again answers the first outcome without sending it.
    EXPECT_EQ(callback(url).error().message, "Token exchange failed: invalid_grant - AADSTS70008: The code has expired.");
    // Two calls and one request: the refusal for spent-code was kept and returned again.
    EXPECT_EQ(endpoint->requests().size(), 1u);
    // Another code of the pending sign-in is sent.
    endpoint->answer_with(TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body("a", {}, {}, 3600)));
    // A different code under the same state is sent and succeeds.
    EXPECT_EQ(callback(redirect(state, "next-code")).value(), "Authentication successful");
    EXPECT_EQ(endpoint->requests().size(), 2u);
}

TEST_F(SignInCommands, ConcurrentCallersShareOneRefresh) {
    const std::string fresh = long_token(2500, 'n');
    std::atomic<int> started{0};
    endpoint->answer_with([&](const std::map<std::string, std::string>&) {
        // Holds the answer until six callers run, plus 800 ms, so every caller asks while the
        // refresh is in flight.
        wait_for_callers(started, 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return TokenEndpointStandIn::json_reply(200, "OK", TokenEndpointStandIn::token_body(fresh, "refresh-2", {}, 3600));
    });
    // 100 seconds left is inside the expiry margin, so each call needs a refresh.
    store("old-access", "refresh-1", 100);
    ::testing::internal::CaptureStdout();
    std::vector<std::future<Result<std::string>>> calls;
    for (int i = 0; i < 6; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            ++started;
            return get_access_token(ctx(), kClient, kTenant);
        }));
    std::vector<Result<std::string>> results;
    for (auto& call : calls)
        results.push_back(call.get());
    // Read after all calls finish, so every caller's log lines are captured.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    for (const auto& result : results) {
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(*result, fresh);
    }
    EXPECT_EQ(endpoint->requests().size(), 1u);
    std::size_t stores = 0;
    // Counts store log lines for the access token; exactly one means the six callers shared a
    // single stored answer.
    for (auto at = printed.find("Storing token for key 'access_token'"); at != std::string::npos;
         at = printed.find("Storing token for key 'access_token'", at + 1))
        ++stores;
    EXPECT_EQ(stores, 1u) << printed;
    // The log names the key but never prints the token itself; its first 30 characters are
    // searched for.
    EXPECT_EQ(printed.find(fresh.substr(0, 30)), std::string::npos);
    // The new refresh token from the answer replaced the old one.
    EXPECT_EQ(secret_lookup("refresh_token"), "refresh-2");
}

}  // namespace
}  // namespace qv::auth
