#include "backend/gateway_relay.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "backend/relay_fixture.h"
#include "platform/ascii.h"
#include "support/stub_server.h"
#include "support/test_env.h"
#include "support/outcome.h"

namespace qv::backend {
namespace {

using std::chrono::milliseconds;
using test::StubReply;
using test::StubServer;

// Each case gets its own host state (so its own rate-limit slot) and a clock
// that moves 100 ms before every call, so only the cases about the slot see
// it taken.
class GatewayRelay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // HTTPS to 127.0.0.1 trusts the test CA; the HTTP layer reads this.
        if (const auto ca = test::env("QV_TEST_CA_FILE"))
            ::setenv("QUORVEND_CA_FILE", ca->c_str(), 1);
    }

    Result<std::string> call(BackendApiRequest request) {
        relay.clock.advance(milliseconds(100));
        return backend_api_request(relay.context, request);
    }
    Result<std::string> call_at(int at_ms, BackendApiRequest request) {
        relay.clock.set(milliseconds(at_ms));
        return backend_api_request(relay.context, request);
    }

    static BackendApiRequest get(std::string url) { return {"GET", std::move(url), {}, std::nullopt}; }

    test::RelayContext relay;
};

std::string header_name(const std::string& line) { return platform::ascii_lower(line.substr(0, line.find(':'))); }

TEST_F(GatewayRelay, MethodIsUpperCasedBeforeSending) {
    StubServer server;
    const struct {
        const char* sent;
        const char* on_the_wire;
    } cases[] = {
        {"get", "GET"},   {"Put", "PUT"},       {"post", "POST"},
        {"patch", "PATCH"}, {"delete", "DELETE"}, {"po\xC5\xBFt", "POST"},
    };
    for (const auto& c : cases) {
        server.reply({"HTTP/1.1 200 OK", {}, "{}"});
        auto answer = call({c.sent, server.base_url() + "/m", {}, std::nullopt});
        ASSERT_TRUE(answer) << c.sent << ": " << answer.error().message;
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back().method, c.on_the_wire) << c.sent;
    }
}

TEST_F(GatewayRelay, RequestCarriesThePagesHeadersAndBodyOnly) {
    StubServer server;
    server.reply({"HTTP/1.1 201 Created", {}, ""});
    const std::string body = "{\"frame\":\"caf\xC3\xA9\",\"n\":1}";
    auto answer = call({"POST",
                        server.base_url() + "/v1/compare?x=1",
                        {{"Authorization", "Bearer token-1"}, {"X-Trace", "one"}, {"x-trace", "two"}, {"X-Empty", ""},
                         {"X-Tab", "a\tb"}, {"X-Latin", "caf\xC3\xA9"}},
                        body});
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_EQ(server.requests().size(), 1u);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/compare?x=1");
    EXPECT_EQ(seen.body, body);
    // Nothing of the host's own beyond HTTP framing: no Content-Type for the
    // body, no Accept, no Expect, no User-Agent.
    const std::set<std::string> allowed = {"host", "content-length", "authorization", "x-trace", "x-empty",
                                           "x-tab", "x-latin"};
    int trace_lines = 0;
    for (const auto& line : seen.header_lines) {
        EXPECT_TRUE(allowed.count(header_name(line))) << line;
        trace_lines += header_name(line) == "x-trace";
    }
    EXPECT_EQ(trace_lines, 2);  // names differing in case are two lines
    EXPECT_EQ(seen.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(seen.header("X-Empty"), "");
    EXPECT_EQ(seen.header("X-Tab"), "a\tb");
    EXPECT_EQ(seen.header("X-Latin"), "caf\xC3\xA9");
    EXPECT_EQ(seen.header("Content-Length"), std::to_string(body.size()));
}

TEST_F(GatewayRelay, BodyOnlyWhenTheCallHasOne) {
    StubServer server;
    server.reply({"HTTP/1.1 200 OK", {}, ""});
    server.reply({"HTTP/1.1 200 OK", {}, ""});
    ASSERT_TRUE(call(get(server.base_url() + "/none")));
    ASSERT_TRUE(call({"DELETE", server.base_url() + "/with", {}, std::string("gone")}));
    ASSERT_EQ(server.requests().size(), 2u);
    const auto requests = server.requests();
    const auto& none = requests[0];
    EXPECT_EQ(none.body, "");
    EXPECT_FALSE(none.header("Content-Length"));
    EXPECT_FALSE(none.header("Transfer-Encoding"));
    EXPECT_EQ(server.requests()[1].method, "DELETE");
    EXPECT_EQ(server.requests()[1].body, "gone");
}

TEST_F(GatewayRelay, EnvelopeOfEveryResponse) {
    const auto utf16le = [](std::string_view ascii) {
        std::string out = "\xFF\xFE";
        for (const char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    };
    const auto utf16be = [](std::string_view ascii) {
        std::string out = "\xFE\xFF";
        for (const char c : ascii) {
            out += '\0';
            out += c;
        }
        return out;
    };
    const struct {
        const char* name;
        StubReply reply;
        bool ok;
        std::string envelope;
    } cases[] = {
        {"204 empty", {"HTTP/1.1 204 No Content", {}, ""}, true,
         R"({"body":"","headers":{"content-length":"0"},"status":204,"statusText":"No Content"})"},
        {"JSON object, keys sorted",
         {"HTTP/1.1 200 OK", {"Content-Type: application/json"}, R"({"b":1,"a":{"d":[1,2],"c":null}})"}, true,
         R"({"body":{"a":{"c":null,"d":[1,2]},"b":1},"headers":{"content-length":"32","content-type":"application/json"},"status":200,"statusText":"OK"})"},
        {"phrase from the table, not the status line", {"HTTP/1.1 404 Nope", {}, R"({"error":"missing"})"}, false,
         R"({"body":{"error":"missing"},"headers":{"content-length":"19"},"status":404,"statusText":"Not Found"})"},
        {"299 succeeds as Unknown", {"HTTP/1.1 299 Custom", {}, "fine"}, true,
         R"({"body":"fine","headers":{"content-length":"4"},"status":299,"statusText":"Unknown"})"},
        {"300 fails", {"HTTP/1.1 300 Multiple Choices", {}, ""}, false,
         R"({"body":"","headers":{"content-length":"0"},"status":300,"statusText":"Multiple Choices"})"},
        {"redirect not followed", {"HTTP/1.1 302 Found", {"Location: /elsewhere"}, ""}, false,
         R"({"body":"","headers":{"content-length":"0","location":"/elsewhere"},"status":302,"statusText":"Found"})"},
        {"unknown status", {"HTTP/1.1 599 Whatever", {}, "x"}, false,
         R"({"body":"x","headers":{"content-length":"1"},"status":599,"statusText":"Unknown"})"},
        {"text body of an error", {"HTTP/1.1 500 Internal Server Error", {}, "oops"}, false,
         R"({"body":"oops","headers":{"content-length":"4"},"status":500,"statusText":"Internal Server Error"})"},
        {"repeated and non-ASCII headers",
         {"HTTP/1.1 200 OK", {"Set-Cookie: a=1", "Set-Cookie: b=2", "X-Name: caf\xC3\xA9", "X-Latin: caf\xE9"}, ""},
         true, R"({"body":"","headers":{"content-length":"0","set-cookie":"b=2"},"status":200,"statusText":"OK"})"},
        {"charset label", {"HTTP/1.1 200 OK", {"Content-Type: text/plain; charset=iso-8859-1"}, "caf\xE9"}, true,
         "{\"body\":\"caf\xC3\xA9\",\"headers\":{\"content-length\":\"4\",\"content-type\":\"text/plain; "
         "charset=iso-8859-1\"},\"status\":200,\"statusText\":\"OK\"}"},
        {"unknown charset label reads as UTF-8",
         {"HTTP/1.1 200 OK", {"Content-Type: text/plain; charset=x-no-such"}, "caf\xC3\xA9"}, true,
         "{\"body\":\"caf\xC3\xA9\",\"headers\":{\"content-length\":\"5\",\"content-type\":\"text/plain; "
         "charset=x-no-such\"},\"status\":200,\"statusText\":\"OK\"}"},
        {"UTF-8 mark dropped, JSON parsed", {"HTTP/1.1 200 OK", {}, "\xEF\xBB\xBF{\"a\":1}"}, true,
         R"({"body":{"a":1},"headers":{"content-length":"10"},"status":200,"statusText":"OK"})"},
        {"UTF-16LE mark overrides the label",
         {"HTTP/1.1 200 OK", {"Content-Type: application/json; charset=utf-8"}, utf16le("{\"a\":[true]}")}, true,
         R"({"body":{"a":[true]},"headers":{"content-length":"26","content-type":"application/json; charset=utf-8"},"status":200,"statusText":"OK"})"},
        {"UTF-16BE mark", {"HTTP/1.1 200 OK", {}, utf16be("hi")}, true,
         R"({"body":"hi","headers":{"content-length":"6"},"status":200,"statusText":"OK"})"},
        {"malformed UTF-8 becomes U+FFFD", {"HTTP/1.1 200 OK", {}, "a\xFF" "b"}, true,
         "{\"body\":\"a\xEF\xBF\xBD" "b\",\"headers\":{\"content-length\":\"3\"},\"status\":200,\"statusText\":\"OK\"}"},
        {"big integers exact",
         {"HTTP/1.1 200 OK", {}, R"({"u":18446744073709551615,"i":-9223372036854775808,"f":1.5,"d":1e400})"}, true,
         R"({"body":"{\"u\":18446744073709551615,\"i\":-9223372036854775808,\"f\":1.5,\"d\":1e400}","headers":{"content-length":"69"},"status":200,"statusText":"OK"})"},
        {"big integers exact when all fit",
         {"HTTP/1.1 200 OK", {}, R"({"u":18446744073709551615,"i":-9223372036854775808,"f":1.5})"}, true,
         R"({"body":{"f":1.5,"i":-9223372036854775808,"u":18446744073709551615},"headers":{"content-length":"59"},"status":200,"statusText":"OK"})"},
        {"JSON followed by text", {"HTTP/1.1 200 OK", {}, "{\"a\":1} and more"}, true,
         R"({"body":"{\"a\":1} and more","headers":{"content-length":"16"},"status":200,"statusText":"OK"})"},
        {"JSON null", {"HTTP/1.1 200 OK", {}, " null "}, true,
         R"({"body":null,"headers":{"content-length":"6"},"status":200,"statusText":"OK"})"},
    };
    for (const auto& c : cases) {
        StubServer server;
        server.reply(c.reply);
        const auto answer = call(get(server.base_url() + "/e"));
        EXPECT_EQ(test::outcome(answer), (c.ok ? "ok: " : "error: ") + c.envelope) << c.name;
        EXPECT_EQ(server.requests().size(), 1u) << c.name;
    }
}

TEST_F(GatewayRelay, BadPageHeadersFailBeforeAnythingIsSent) {
    StubServer server;
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"X-A\r\nX-Injected", "1"}, {"X-A\nX-B", "1"},        {"Bad Name", "1"}, {"", "1"},
        {"X-A:", "1"},              {"X-\xC3\xA9", "1"},       {"X-A", "a\r\nX-Injected: 1"},
        {"X-A", "a\nb"},            {"X-A", "a\rb"},           {"X-A", std::string("a\0b", 3)},
        {"X-A", "\x01"},            {"X-A", "a\x7F"},
    };
    for (const auto& [name, value] : bad) {
        const auto answer = call({"POST", server.base_url() + "/h", {{"Accept", "*/*"}, {name, value}}, "x"});
        ASSERT_FALSE(answer) << name << ": " << value;
        EXPECT_EQ(answer.error().message.rfind("Network error: ", 0), 0u) << answer.error().message;
    }
    EXPECT_EQ(server.connections(), 0u);
}

// A page's Content-Length shorter than its body would smuggle a second
// request into a kept-alive connection, a page's Host would send the request
// to another name: headers that frame or route the request are refused, by
// name, in any letter case, before a connection is made.
TEST_F(GatewayRelay, FramingAndRoutingHeadersFromThePageAreRefused) {
    StubServer server;
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Host", "other.gateway.quorvend.test"}, {"content-length", "1"}, {"Transfer-Encoding", "chunked"},
        {"Connection", "keep-alive"},            {"Keep-Alive", "timeout=5"}, {"Upgrade", "websocket"},
        {"TE", "trailers"},                      {"Trailer", "X-A"},          {"Proxy-Authorization", "Basic eDp5"},
        {"proxy-connection", "keep-alive"},
    };
    for (const auto& [name, value] : refused) {
        const auto answer = call({"POST", server.base_url() + "/h", {{"Content-Type", "text/plain"}, {name, value}},
                                  "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"});
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error().message,
                  "Network error: the header \"" + name +
                      "\" is not sent: it frames or routes the request, which only the HTTP client does");
    }
    EXPECT_EQ(server.connections(), 0u);
    // Names that merely start alike pass.
    server.reply({"HTTP/1.1 200 OK", {}, ""});
    const auto passed = call({"GET", server.base_url() + "/ok", {{"Hosted-By", "x"}, {"Proxyish", "y"}}, std::nullopt});
    EXPECT_TRUE(passed) << passed.error().message;
}

// A user name and password in the URL would become an Authorization header
// the page never wrote.
TEST_F(GatewayRelay, AUrlWithCredentialsIsRefused) {
    StubServer server;
    const std::string port = std::to_string(server.port());
    for (const std::string& url : {"http://user:secret@127.0.0.1:" + port + "/", "http://user@127.0.0.1:" + port + "/",
                                   "http://:secret@127.0.0.1:" + port + "/"}) {
        const auto answer = call(get(url));
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error().message, "Network error: the URL holds a user name or password, which are never sent");
    }
    EXPECT_EQ(server.connections(), 0u);
}

// Schemes other than http and https pass the URL rule when their host is a
// loopback name; the HTTP layer refuses them without reading or connecting.
TEST_F(GatewayRelay, OtherSchemesAreRefusedByTheTransport) {
    StubServer server;
    const auto port = std::to_string(server.port());
    for (const std::string& url :
         {std::string("file://127.0.0.1/etc/hostname"), "gopher://127.0.0.1:" + port + "/", "ftp://localhost:" + port + "/",
          "dict://127.0.0.1:" + port + "/x"}) {
        const auto answer = call(get(url));
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error().message.rfind("Network error: ", 0), 0u) << answer.error().message;
    }
    EXPECT_EQ(server.connections(), 0u);
}

TEST_F(GatewayRelay, FailuresBeforeAResponseArePlainTexts) {
    // A port with nothing listening: bind one, then close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const auto closed_port = ntohs(address.sin_port);
    ::close(fd);
    const auto refused = call(get("http://127.0.0.1:" + std::to_string(closed_port) + "/"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.rfind("Network error: ", 0), 0u) << refused.error().message;

    StubServer server;
    server.reply(StubReply::raw_bytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"));
    const auto truncated = call(get(server.base_url() + "/t"));
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().message.rfind("Failed to read response: ", 0), 0u) << truncated.error().message;

    server.reply(StubReply::raw_bytes("not http at all\r\n\r\n"));
    const auto garbage = call(get(server.base_url() + "/g"));
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().message.rfind("Network error: ", 0), 0u) << garbage.error().message;
}

TEST_F(GatewayRelay, HttpsToTheLocalMachine) {
    ASSERT_TRUE(test::env("QV_TEST_CERT_FILE")) << "run inside scripts/with-test-services.sh";
    StubServer server(StubServer::Mode::Tls);
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        server.reply({"HTTP/1.1 200 OK", {}, "[1]"});
        const auto answer = call(get("https://" + host + ":" + std::to_string(server.port()) + "/tls"));
        EXPECT_EQ(test::outcome(answer), R"(ok: {"body":[1],"headers":{"content-length":"3"},"status":200,"statusText":"OK"})")
            << host;
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(GatewayRelay, SlotIsTakenBeforeTheUrlAndMethodChecks) {
    StubServer server;
    const auto good = get(server.base_url() + "/ok");
    const std::string wait40 = "error: Rate limited: backend_api_request - please wait 40ms before retrying";
    // A call refused for its URL or its method still holds the slot.
    EXPECT_EQ(test::outcome(call_at(1000, get("/relative"))), "error: Invalid URL format");
    EXPECT_EQ(test::outcome(call_at(1010, good)), wait40);
    EXPECT_EQ(test::outcome(call_at(2000, {"Head", server.base_url() + "/", {}, std::nullopt})),
              "error: Unsupported HTTP method: Head");
    EXPECT_EQ(test::outcome(call_at(2010, good)), wait40);
    EXPECT_EQ(test::outcome(call_at(3000, get("http://api.gateway.quorvend.test/"))), "error: URL must use HTTPS");
    EXPECT_EQ(test::outcome(call_at(3010, good)), wait40);
    // So does one refused for its headers, and nothing is sent for it.
    EXPECT_EQ(call_at(4000, {"GET", server.base_url() + "/", {{"X\r\nY", "1"}}, std::nullopt}).ok(), false);
    EXPECT_EQ(test::outcome(call_at(4010, good)), wait40);
    // The limit comes first: a bad URL inside the window gets the limit's text.
    EXPECT_EQ(test::outcome(call_at(4020, get("/relative"))),
              "error: Rate limited: backend_api_request - please wait 30ms before retrying");
    EXPECT_EQ(server.connections(), 0u);
}

TEST_F(GatewayRelay, RateLimitAcrossCalls) {
    StubServer server;
    server.on_request([](const test::StubRequest&) { return StubReply{"HTTP/1.1 200 OK", {}, ""}; });
    const auto good = get(server.base_url() + "/r");
    EXPECT_TRUE(call_at(1000, good));
    EXPECT_EQ(test::outcome(call_at(1030, good)), "error: Rate limited: backend_api_request - please wait 20ms before retrying");
    EXPECT_TRUE(call_at(1050, good));
    EXPECT_EQ(test::outcome(call_at(1060, good)), "error: Rate limited: backend_api_request - please wait 40ms before retrying");
    // A failed status still counts as a call that passed.
    server.reply({"HTTP/1.1 503 Service Unavailable", {}, ""});
    EXPECT_FALSE(call_at(1100, good));
    EXPECT_EQ(test::outcome(call_at(1120, good)), "error: Rate limited: backend_api_request - please wait 30ms before retrying");
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace qv::backend
