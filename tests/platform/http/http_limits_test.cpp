// Every request ends: the client's connect, stall and overall limits and its
// cap on an answer's body, against real servers on 127.0.0.1 that never
// answer, trickle, or send too much; and the limits read from the
// environment.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "platform/environment.h"
#include "platform/http/http_client.h"
#include "support/stub_server.h"

namespace http = qv::platform::http;
namespace url = qv::platform::url;
using namespace std::chrono_literals;
using qv::test::StubReply;
using qv::test::StubServer;

namespace {

using Clock = std::chrono::steady_clock;

// Parses the URL text and records a failed parse as a non-fatal test failure that names the text;
// the request then carries a default Url, so the helper still returns and the send fails later
// instead of the test crashing here.
http::Request get(const std::string& text, http::Method method = http::Method::Get) {
    auto parsed = url::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    http::Request request;
    request.method = method;
    request.url = parsed.ok() ? *parsed : url::Url();
    return request;
}

// Each test builds its own curl client in which only the limits differ from the default transport
// settings.
std::unique_ptr<http::Client> client_with(http::Limits limits) {
    http::TransportSettings settings;
    settings.limits = limits;
    return http::make_curl_client(std::move(settings));
}

// Connect and stall at one second keep the tests that wait on them short, and the cap of 1000
// bytes is the line the 1000- and 1001-byte bodies below sit on.
http::Limits short_limits() {
    http::Limits limits;
    limits.connect = 1s;
    limits.stall = 1s;
    // Far beyond the others: a busy machine cannot make it end a request
    // that one of them should end.
    limits.total = 60s;
    limits.max_answer_bytes = 1000;
    return limits;
}

// Steady-clock time in fractional seconds, so a wall-clock change during a test cannot move the
// bounds checked against it.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A TCP port that takes connections into its backlog and never reads them:
// a TLS handshake there never completes.
class SilentListener {
public:
    // The zeroed address asks for port 0 on loopback, so the kernel picks a free port and
    // getsockname reads it back. Any failing step throws, so a test never runs against a port it
    // does not hold.
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        // sin_port is in network byte order; ntohs gives the number used in the URLs.
        m_port = ntohs(address.sin_port);
    }
    // Closing the listening socket frees the port once the test ends.
    ~SilentListener() { ::close(m_fd); }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Answers only from the given map, so read_transport_settings sees exactly the variables a case
// sets and nothing from the process environment; executable_path always fails.
class MapEnvironment final : public qv::platform::Environment {
public:
    explicit MapEnvironment(std::map<std::string, std::string> values) : m_values(std::move(values)) {}
    std::optional<std::string> get(std::string_view name) const override {
        const auto found = m_values.find(std::string(name));
        // A name missing from the map reads as unset, while an empty string in the map is still a
        // value, which the "" case relies on.
        return found == m_values.end() ? std::nullopt : std::optional(found->second);
    }
    qv::Result<std::string> executable_path() const override { return qv::make_error("none"); }

private:
    std::map<std::string, std::string> m_values;
};

}  // namespace

// No status line ever arrives, so the stage is Send. Ending well under 10 s shows the one-second
// stall limit fired rather than the 60 s total. The message is compared whole, so the URL and its
// query never appear in it.
TEST(HttpLimits, AServerThatNeverAnswersEndsAtTheStallLimit) {
    StubServer server;
    server.reply(StubReply::held());
    const auto start = Clock::now();
    const auto response = client_with(short_limits())->send(get(server.base_url() + "/never?sig=SECRET"));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().stage, http::TransportError::Stage::Send);
    EXPECT_EQ(response.error().message, "the server sent nothing for 1 s");
    EXPECT_LT(seconds_since(start), 10.0);
}

// Over plain HTTP, the connect succeeds because the kernel queues it on the listener, so the
// connect limit is met and only the stall check on the upload can end the request.
TEST(HttpLimits, AnUploadTheServerNeverTakesEndsAtTheStallLimit) {
    SilentListener listener;  // plain HTTP: connected at once, then nothing is read
    auto request = get("http://127.0.0.1:" + std::to_string(listener.port()) + "/up", http::Method::Put);
    request.body = std::string(32 * 1024 * 1024, 'x');  // more than the socket buffers take
    const auto response = client_with(short_limits())->send(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message, "the upload did not move for 1 s");
}

// Only the total limit can end this: 1000 bytes at 40 ms each take 40 s. The stage is Body and the
// status 200 because the status line had already arrived. At least 2.4 s shows no earlier limit
// ended it, and under 25 s shows it did not wait for the whole body. The 2500 ms limit is shown as
// "2.5 s".
TEST(HttpLimits, ATricklingAnswerEndsAtTheOverallLimit) {
    StubServer server;
    StubReply slow{"HTTP/1.1 200 OK", {}, std::string(1000, 'b')};
    slow.pause_between_bytes = 40ms;  // 25 bytes a second: never a stall, done only after 40 s
    server.reply(slow);
    auto limits = short_limits();
    limits.stall = 30s;  // pauses of 40 ms never reach it, even on a busy machine
    limits.total = 2500ms;
    const auto start = Clock::now();
    const auto response = client_with(limits)->send(get(server.base_url() + "/slow"));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message, "the exchange did not end within 2.5 s");
    EXPECT_EQ(response.error().stage, http::TransportError::Stage::Body);
    EXPECT_EQ(response.error().status, 200);
    EXPECT_GE(seconds_since(start), 2.4);
    EXPECT_LT(seconds_since(start), 25.0);

    // A slow answer that ends in time is whole.
    StubReply short_slow{"HTTP/1.1 200 OK", {}, "ok"};
    short_slow.pause_between_bytes = 10ms;
    // The same server is reused with a new reply: two bytes 10 ms apart end far inside the short
    // limits.
    server.reply(short_slow);
    const auto whole = client_with(short_limits())->send(get(server.base_url() + "/short"));
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole->body, "ok");
}

// Over https, TCP connects at once but the TLS handshake gets no answer, so this shows that the
// connect limit covers the handshake. Stall is raised to 10 s so it cannot fire first.
TEST(HttpLimits, AHandshakeThatNeverCompletesEndsAtTheConnectLimit) {
    SilentListener listener;
    auto limits = short_limits();
    limits.stall = 10s;
    const auto start = Clock::now();
    const auto response = client_with(limits)->send(get("https://127.0.0.1:" + std::to_string(listener.port()) + "/"));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().stage, http::TransportError::Stage::Send);
    EXPECT_EQ(response.error().message, "no connection to the server within 1 s");
    EXPECT_LT(seconds_since(start), 10.0);
}

// Each row gets a fresh client against one server. The rows cover one byte over the cap, a length
// too large for any integer, chunks of 0x3e8 (1000) bytes plus 1 that total 1001, and no length at
// all, read until close. Exactly 1000 bytes passes, so the cap is inclusive. A HEAD whose
// announced length is far over the cap passes because no body follows.
TEST(HttpLimits, AnAnswerOverTheCapIsRefusedWhileItIsRead) {
    StubServer server;
    const struct {
        const char* what;
        StubReply reply;
        http::Method method;
        bool refused;
    } cases[] = {
        {"announced length over the cap", {"HTTP/1.1 200 OK", {}, std::string(1001, 'x')}, http::Method::Get, true},
        {"a length no number can hold",
         StubReply::raw_bytes("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nx"), http::Method::Get,
         true},
        {"chunked, no length announced",
         {"HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "3e8\r\n" + std::string(1000, 'x') + "\r\n1\r\ny\r\n0\r\n\r\n"},
         http::Method::Get, true},
        {"read to the end of the stream", StubReply::raw_bytes("HTTP/1.1 404 Not Found\r\n\r\n" + std::string(5000, 'x')),
         http::Method::Get, true},
        {"exactly the cap", {"HTTP/1.1 200 OK", {}, std::string(1000, 'x')}, http::Method::Get, false},
        {"HEAD of a large blob", {"HTTP/1.1 200 OK", {"Content-Length: 5000000000"}, ""}, http::Method::Head, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = c.reply;
        // For HEAD, add_content_length is turned off so the length the reply gives is the one
        // listed in the row.
        if (c.method == http::Method::Head)
            reply.add_content_length = false;
        server.reply(reply);
        const auto response = client_with(short_limits())->send(get(server.base_url() + "/big", c.method));
        if (!c.refused) {
            ASSERT_TRUE(response.ok()) << response.error().message;
            continue;
        }
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error().message, "the answer is larger than 1000 bytes");
        // The status line had arrived: the body is what could not be read.
        EXPECT_EQ(response.error().stage, http::TransportError::Stage::Body);
        // Only a raw reply whose status line is 404 expects 404. The overflowing-length raw reply
        // starts with 200, so it expects 200 like the rest.
        EXPECT_EQ(response.error().status, c.reply.raw && c.reply.raw->starts_with("HTTP/1.1 404") ? 404 : 200);
    }
}

// The defaults are 30 s, 300 s, 30 min and 1 GiB.
TEST(HttpLimits, DefaultsAndTheEnvironmentsSettings) {
    const http::Limits defaults;
    EXPECT_EQ(defaults.connect, 30s);
    EXPECT_EQ(defaults.stall, 300s);
    EXPECT_EQ(defaults.total, 30min);
    EXPECT_EQ(defaults.max_answer_bytes, 1024u * 1024u * 1024u);

    const struct {
        const char* value;
        std::optional<std::chrono::milliseconds> seconds;  // nothing: the default stays
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"2", 2s, 2},
        {"0.5", 500ms, std::nullopt},
        {" 1.25 ", 1250ms, std::nullopt},
        {"90000", 90000s, 90000},
        {"0.0004", std::nullopt, std::nullopt},
        {"0", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},
        {"ten", std::nullopt, std::nullopt},
        {"99999999999", std::nullopt, 99999999999u},
        {"9999999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each row puts one value in all four variables at once. Seconds take a decimal with
        // blanks around it, while bytes take whole numbers only, so "0.5" keeps the default byte
        // cap. Zero, negatives, "0.0004", exponents, two dots, words and empty text keep every
        // default. "99999999999" is refused as seconds but taken as bytes, and 22 digits are
        // refused for both.
        const auto settings = http::read_transport_settings(MapEnvironment({{"QUORVEND_HTTP_CONNECT_SECONDS", c.value},
                                                                            {"QUORVEND_HTTP_STALL_SECONDS", c.value},
                                                                            {"QUORVEND_HTTP_TOTAL_SECONDS", c.value},
                                                                            {"QUORVEND_HTTP_MAX_ANSWER_BYTES", c.value}}));
        EXPECT_EQ(settings.limits.connect, c.seconds.value_or(defaults.connect));
        EXPECT_EQ(settings.limits.stall, c.seconds.value_or(defaults.stall));
        EXPECT_EQ(settings.limits.total, c.seconds.value_or(defaults.total));
        EXPECT_EQ(settings.limits.max_answer_bytes, c.bytes.value_or(defaults.max_answer_bytes));
    }
}
