// The four commands end to end: build/quorvend-invoke runs them through the
// app's own dispatcher, settings, HTTP client and keychain.
#include <gtest/gtest.h>

#include "support/invoke_client.h"
#include "support/stub_server.h"
#include "support/test_env.h"

namespace qv::backend {
namespace {

using test::invoke_one;
using test::invoke_requests;
using test::request;
using test::StubReply;
using test::StubServer;

core::Json relay_args(const std::string& method, const std::string& url, core::Json headers = core::Json::object()) {
    core::Json args = core::Json::object();
    args["method"] = method;
    args["url"] = url;
    args["headers"] = std::move(headers);
    return args;
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

TEST(BackendApiRequestCommand, SecondOfTwoImmediateCallsIsRefused) {
    StubServer server;
    server.on_request([](const test::StubRequest&) { return StubReply{"HTTP/1.1 200 OK", {}, "{}"}; });
    const auto args = relay_args("GET", server.base_url() + "/twice");
    // Eight calls on one input: a busy machine may hold the driver past the
    // 50 ms between two of them, never between all of them, so a call after
    // the first is refused whatever the load.
    constexpr int kCalls = 8;
    std::vector<core::Json> requests;
    for (int id = 1; id <= kCalls; ++id)
        requests.push_back(request(id, "backend_api_request", args));
    const auto run = invoke_requests(requests);
    int passed = 0;
    int refused = 0;
    for (int id = 1; id <= kCalls; ++id) {
        ASSERT_TRUE(run.answer(id)) << run.transcript();
        const core::Json& answer = *run.answer(id);
        if (answer.contains("ok")) {
            ++passed;
            continue;
        }
        ++refused;
        const auto text = answer.at("err").get<std::string>();
        const std::string prefix = "Rate limited: backend_api_request - please wait ";
        ASSERT_TRUE(starts_with(text, prefix)) << text;
        const auto rest = std::stoi(text.substr(prefix.size()));
        EXPECT_GE(rest, 1);
        EXPECT_LE(rest, 50);
        EXPECT_EQ(text.substr(prefix.size() + std::to_string(rest).size()), "ms before retrying");
    }
    EXPECT_GE(passed, 1) << run.transcript();
    EXPECT_GE(refused, 1) << run.transcript();
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(passed));
}

TEST(BackendApiRequestCommand, BadArgumentsTakeNoSlot) {
    StubServer server;
    server.reply({"HTTP/1.1 200 OK", {}, ""});
    core::Json no_headers = relay_args("GET", server.base_url() + "/");
    no_headers.erase("headers");
    core::Json header_not_text = relay_args("GET", server.base_url() + "/", core::Json{{"X-A", 1}});
    core::Json body_number = relay_args("POST", server.base_url() + "/");
    body_number["body"] = 5;
    core::Json no_method = relay_args("GET", server.base_url() + "/");
    no_method.erase("method");
    const auto run = invoke_requests({request("a", "backend_api_request", no_headers),
                                      request("b", "backend_api_request", header_not_text),
                                      request("c", "backend_api_request", body_number),
                                      request("d", "backend_api_request", no_method)});
    const struct {
        const char* id;
        const char* key;
    } refused[] = {{"a", "headers"}, {"b", "headers"}, {"c", "body"}, {"d", "method"}};
    for (const auto& r : refused) {
        const core::Json* answer = run.answer(r.id);
        ASSERT_TRUE(answer && answer->contains("err")) << run.transcript();
        EXPECT_NE(answer->at("err").get<std::string>().find(r.key), std::string::npos) << *answer;
        EXPECT_EQ(answer->at("err").get<std::string>().find("Rate limited"), std::string::npos) << *answer;
    }
    // The driver answers in completion order; the valid call runs after all
    // four refusals were written, and none of them took the slot.
    const auto valid = invoke_one("backend_api_request", relay_args("GET", server.base_url() + "/after"));
    EXPECT_TRUE(valid.ok) << valid.error;
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(BackendApiRequestCommand, AnswerIsTheEnvelopeText) {
    StubServer server;
    server.reply({"HTTP/1.1 200 OK", {"Content-Type: application/json"}, R"({"z":1,"a":"b"})"});
    server.reply({"HTTP/1.1 404 Not Found", {}, R"({"error":"no frame"})"});
    core::Json with_body =
        relay_args("POST", server.base_url() + "/v1/extract", core::Json{{"Content-Type", "application/json"}});
    with_body["body"] = R"({"fileKey":"k"})";
    const auto ok = invoke_one("backend_api_request", with_body);
    ASSERT_TRUE(ok.ok) << ok.error;
    // The page receives a JSON string and parses it.
    ASSERT_TRUE(ok.value.is_string()) << ok.value;
    EXPECT_EQ(ok.value.get<std::string>(),
              R"({"body":{"a":"b","z":1},"headers":{"content-length":"15","content-type":"application/json"},"status":200,"statusText":"OK"})");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, R"({"fileKey":"k"})");

    core::Json null_body = relay_args("get", server.base_url() + "/v1/missing");
    null_body["body"] = nullptr;
    const auto failed = invoke_one("backend_api_request", null_body);
    ASSERT_FALSE(failed.ok);
    const auto envelope = core::Json::parse(failed.error);
    EXPECT_EQ(envelope.at("status"), 404);
    EXPECT_EQ(envelope.at("statusText"), "Not Found");
    EXPECT_EQ(envelope.at("body"), core::Json::parse(R"({"error":"no frame"})"));
}

// The gateway rule with a test gateway domain; the transport settings route
// every name to the local TLS stub and trust the test CA, while the rule
// still sees the real host names.
TEST(BackendApiRequestCommand, GatewayHostsOverHttps) {
    const auto ca = test::env("QV_TEST_CA_FILE");
    ASSERT_TRUE(ca) << "run inside scripts/with-test-services.sh";
    StubServer server(StubServer::Mode::Tls);
    server.on_request([](const test::StubRequest&) { return StubReply{"HTTP/1.1 200 OK", {}, "\"ok\""}; });
    const test::EnvOverrides env = {{"QUORVEND_API_GATEWAY_DOMAIN", "gateway.quorvend.test"},
                                    {"QUORVEND_CONNECT_TO", server.connect_to()},
                                    {"QUORVEND_CA_FILE", *ca}};

    const auto passed = invoke_one("backend_api_request",
                                   relay_args("GET", "https://api.gateway.quorvend.test/v1/sas?user=a%20b",
                                              core::Json{{"Authorization", "Bearer t"}}),
                                   env);
    ASSERT_TRUE(passed.ok) << passed.error;
    ASSERT_EQ(server.requests().size(), 1u);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.tls_server_name, "api.gateway.quorvend.test");
    EXPECT_EQ(seen.header("Host"), "api.gateway.quorvend.test");
    EXPECT_EQ(seen.target, "/v1/sas?user=a%20b");
    EXPECT_EQ(seen.header("Authorization"), "Bearer t");

    const struct {
        const char* url;
        const char* error;
    } refused[] = {
        {"https://gateway.quorvend.test/v1", "Backend URL domain not allowed: gateway.quorvend.test"},
        {"https://api.gateway.quorvend.test@evil.quorvend.test/", "Backend URL domain not allowed: evil.quorvend.test"},
        {"http://api.gateway.quorvend.test/v1", "URL must use HTTPS"},
    };
    for (const auto& r : refused) {
        const auto answer = invoke_one("backend_api_request", relay_args("GET", r.url), env);
        EXPECT_FALSE(answer.ok) << r.url;
        EXPECT_EQ(answer.error, r.error) << r.url;
    }
    // Without the test setting, the compiled-in gateway domain holds.
    const auto production = invoke_one("backend_api_request",
                                       relay_args("GET", "https://api.gateway.quorvend.test/v1"),
                                       {{"QUORVEND_CONNECT_TO", server.connect_to()}, {"QUORVEND_CA_FILE", *ca}});
    EXPECT_EQ(production.error, "Backend URL domain not allowed: api.gateway.quorvend.test");
    EXPECT_EQ(server.requests().size(), 1u);
}

class BackendCredentialCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::env("DBUS_SESSION_BUS_ADDRESS") && test::env("QV_TEST_CA_FILE"))
            << "run inside scripts/with-test-services.sh";
        ASSERT_TRUE(invoke_one("clear_backend_credentials").ok);
    }
    void TearDown() override { (void)invoke_one("clear_backend_credentials"); }
};

TEST_F(BackendCredentialCommands, SaveGetClear) {
    const std::string record = R"({"accessToken":"at","refreshToken":"rt","idToken":"it","expiresAt":1767225600000})";
    const struct {
        const char* cmd;
        core::Json args;
        core::Json expected;
    } steps[] = {
        {"get_backend_credentials", core::Json::object(), nullptr},
        {"save_backend_credentials", core::Json{{"credentials", record}}, "Credentials saved securely"},
        {"get_backend_credentials", core::Json::object(), record},
        {"save_backend_credentials", core::Json{{"credentials", "zweite \xC3\xBC"}}, "Credentials saved securely"},
        {"get_backend_credentials", core::Json::object(), "zweite \xC3\xBC"},
        {"clear_backend_credentials", core::Json::object(), "Credentials cleared"},
        {"clear_backend_credentials", core::Json::object(), "No credentials to clear"},
        {"get_backend_credentials", core::Json::object(), nullptr},
    };
    for (const auto& step : steps) {
        const auto answer = invoke_one(step.cmd, step.args);
        ASSERT_TRUE(answer.ok) << step.cmd << ": " << answer.error;
        EXPECT_EQ(answer.value, step.expected) << step.cmd;
    }
}

TEST_F(BackendCredentialCommands, SaveWithoutATextTouchesNothing) {
    ASSERT_TRUE(invoke_one("save_backend_credentials", core::Json{{"credentials", "kept"}}).ok);
    for (const core::Json& args : {core::Json{{"credentials", core::Json{{"a", 1}}}}, core::Json{{"credentials", 5}},
                                   core::Json{{"credentials", nullptr}}, core::Json::object()}) {
        const auto answer = invoke_one("save_backend_credentials", args);
        EXPECT_FALSE(answer.ok) << args;
        EXPECT_NE(answer.error.find("credentials"), std::string::npos) << answer.error;
    }
    EXPECT_EQ(invoke_one("get_backend_credentials").value, "kept");
}

// A keychain that cannot be reached fails every command; a read never turns
// into "no credentials".
TEST_F(BackendCredentialCommands, UnreachableKeychainIsAFailure) {
    ASSERT_TRUE(invoke_one("save_backend_credentials", core::Json{{"credentials", "kept"}}).ok);
    const test::EnvOverrides stopped = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvend-test-bus"}};
    const struct {
        const char* cmd;
        core::Json args;
        const char* prefix;
    } cases[] = {
        {"get_backend_credentials", core::Json::object(), "Failed to retrieve credentials: "},
        {"save_backend_credentials", core::Json{{"credentials", "other"}}, "Failed to save credentials: "},
        {"clear_backend_credentials", core::Json::object(), "Failed to clear credentials: "},
    };
    for (const auto& c : cases) {
        const auto answer = invoke_one(c.cmd, c.args, stopped);
        EXPECT_FALSE(answer.ok) << c.cmd << " answered " << answer.value;
        EXPECT_TRUE(starts_with(answer.error, c.prefix)) << c.cmd << ": " << answer.error;
        EXPECT_GT(answer.error.size(), std::string_view(c.prefix).size()) << c.cmd;
    }
    // The item in the reachable keychain is untouched.
    EXPECT_EQ(invoke_one("get_backend_credentials").value, "kept");
}

}  // namespace
}  // namespace qv::backend
