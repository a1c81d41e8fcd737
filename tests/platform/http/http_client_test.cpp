// The libcurl client against a real HTTP server on 127.0.0.1: what goes on
// the wire byte for byte, what is refused before anything is sent, and how
// answers are read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "platform/http/http_client.h"
#include "support/stub_server.h"

namespace http = qv::platform::http;
namespace url = qv::platform::url;
using qv::test::StubReply;
using qv::test::StubServer;

namespace {

// A parse failure is recorded but the test goes on with a default Url, which the client then
// refuses to send.
url::Url parse(const std::string& text) {
    auto parsed = url::parse(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().message);
    return parsed.ok() ? *parsed : url::Url();
}

// Builds a request with no body; callers set the body afterwards when one is needed.
http::Request make_request(http::Method method, const std::string& url_text, std::vector<http::Header> headers = {}) {
    http::Request request;
    request.method = method;
    request.url = parse(url_text);
    request.headers = std::move(headers);
    return request;
}

// Each test gets its own stub server and its own client. Requests sent within one test can share
// the client's connection.
class HttpClient : public ::testing::Test {
protected:
    std::string host_header() const { return "Host: 127.0.0.1:" + std::to_string(server.port()); }
    qv::Result<http::Response, http::TransportError> send(const http::Request& request) {
        return client->send(request);
    }

    StubServer server;
    // Default transport settings, shared by every send in the test.
    std::unique_ptr<http::Client> client = http::make_curl_client(http::TransportSettings{});
};

}  // namespace

// For each case, the request the stub records must carry exactly these lines and no others, in
// this order. First comes Host, then a form Content-Type when the body is a form, then the
// caller's headers in the caller's order, then the length framing.
TEST_F(HttpClient, SendsOnlyTheCallersHeadersAndFraming) {
    struct Case {
        const char* what;
        http::Method method;
        decltype(http::Request::body) body;
        std::vector<http::Header> headers;
        std::string method_word;
        std::vector<std::string> extra_lines;  // after Host and the caller's headers
        std::string body_bytes;
    };
    // Form case, traced: "grant_type=refresh_token" is 24 bytes and "&scope=openid+profile" is 21,
    // with the space as '+'. "&x=a%2Bb%26c%3Dd%7E*" is 20, with '+', '&', '=' and '~'
    // percent-encoded and '*' kept. That makes the 65 in Content-Length. A PUT sends
    // Content-Length: 0 whether its body is empty bytes or absent.
    const std::vector<Case> cases = {
        {"GET without body", http::Method::Get, {}, {{"x-ms-version", "2025-11-05"}}, "GET", {}, ""},
        {"HEAD", http::Method::Head, {}, {}, "HEAD", {}, ""},
        {"DELETE without body", http::Method::Delete, {}, {{"x-ms-version", "2025-11-05"}}, "DELETE", {}, ""},
        {"PUT upload, headers in the caller's order", http::Method::Put, std::string("\x89PNG\r\n\x1A\n", 8),
         {{"Content-Type", "image/png"}, {"x-ms-blob-type", "BlockBlob"}, {"x-ms-version", "2025-11-05"}},
         "PUT", {"Content-Length: 8"}, std::string("\x89PNG\r\n\x1A\n", 8)},
        {"PUT of bytes, sent as they are", http::Method::Put, std::vector<std::uint8_t>{0x89, 0, 0xFF, '\n'},
         {{"Content-Type", "application/octet-stream"}}, "PUT", {"Content-Length: 4"}, std::string("\x89\0\xFF\n", 4)},
        {"PUT of no bytes frames a length", http::Method::Put, std::vector<std::uint8_t>{}, {}, "PUT",
         {"Content-Length: 0"}, ""},
        {"PUT without body still frames a length", http::Method::Put, {}, {}, "PUT", {"Content-Length: 0"}, ""},
        {"POST of raw text gets no Content-Type of its own", http::Method::Post, std::string("{\"a\":1}"),
         {{"Authorization", "Bearer t"}}, "POST", {"Content-Length: 7"}, "{\"a\":1}"},
        {"POST form", http::Method::Post,
         http::FormBody{{{"grant_type", "refresh_token"}, {"scope", "openid profile"}, {"x", "a+b&c=d~*"}}}, {},
         "POST", {"Content-Length: 65"}, "grant_type=refresh_token&scope=openid+profile&x=a%2Bb%26c%3Dd%7E*"},
        {"PATCH with body", http::Method::Patch, std::string("x"), {{"Content-Type", "text/plain"}}, "PATCH",
         {"Content-Length: 1"}, "x"},
        {"GET with body", http::Method::Get, std::string("q"), {}, "GET", {"Content-Length: 1"}, "q"},
        {"values kept byte for byte", http::Method::Get, {},
         {{"X-Plus", "+42"}, {"X-Tab", "a\tb"}, {"X-Utf8", "caf\xC3\xA9"}, {"X-Latin1", "\xE9t\xE9"},
          {"X-Empty", ""}, {"x-lower", "v"}, {"X-LOWER", "w"}},
         "GET", {}, ""},
        {"the caller may set Accept and Expect", http::Method::Get, {}, {{"Accept", "application/json"}}, "GET", {},
         ""},
    };
    // One reply is queued per case before its send, so case i is recorded at index i of
    // requests().
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        server.reply({"HTTP/1.1 200 OK", {}, ""});
        auto request = make_request(c.method, server.base_url() + "/c/b.png?sv=1&sig=x", c.headers);
        request.body = c.body;
        const auto response = send(request);
        ASSERT_TRUE(response.ok()) << response.error().message;
        // Waits until the stub has recorded i + 1 requests before reading index i.
        ASSERT_TRUE(server.wait_for_requests(i + 1));
        const auto seen = server.requests()[i];
        EXPECT_EQ(seen.method, c.method_word);
        EXPECT_EQ(seen.target, "/c/b.png?sv=1&sig=x");
        std::vector<std::string> expected = {host_header()};
        if (std::holds_alternative<http::FormBody>(c.body))
            expected.push_back("Content-Type: application/x-www-form-urlencoded");
        for (const auto& h : c.headers)
            expected.push_back(h.value.empty() ? h.name + ":" : h.name + ": " + h.value);
        expected.insert(expected.end(), c.extra_lines.begin(), c.extra_lines.end());
        EXPECT_EQ(seen.header_lines, expected);
        EXPECT_EQ(seen.body, c.body_bytes);
    }
}

// The request target is the URL as the parser serialises it: dot segments removed, spaces and
// UTF-8 bytes percent-encoded, backslashes turned into slashes, the fragment dropped, and an empty
// query's "?" and a double slash kept.
TEST_F(HttpClient, SendsTheSerialisedUrl) {
    struct Case {
        std::string input_path;  // after the origin
        std::string target;
    };
    const std::vector<Case> cases = {
        {"/a b/../c?x y", "/c?x%20y"},
        {"/a/%2e%2E/b/./c", "/b/c"},
        {"\\folder\\blob name.png?s=a b#frag", "/folder/blob%20name.png?s=a%20b"},
        {"/caf\xC3\xA9?q=\xC3\xA9", "/caf%C3%A9?q=%C3%A9"},
        {"/a//b?", "/a//b?"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].input_path);
        server.reply({"HTTP/1.1 204 No Content", {}, ""});
        const auto response = send(make_request(http::Method::Get, server.base_url() + cases[i].input_path));
        ASSERT_TRUE(response.ok()) << response.error().message;
        ASSERT_TRUE(server.wait_for_requests(i + 1));
        EXPECT_EQ(server.requests()[i].target, cases[i].target);
    }
}

TEST_F(HttpClient, GoesWhereTheParserSaysNotWhereTheRawTextPoints) {
    // Raw text that other parsers read as user "127.0.0.1:PORT\" at host
    // evil.invalid; WHATWG reads host 127.0.0.1 and the rest as path.
    server.reply({"HTTP/1.1 200 OK", {}, "here"});
    const auto response = send(make_request(
        http::Method::Get, "http://127.0.0.1:" + std::to_string(server.port()) + "\\@evil.invalid/x"));
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->body, "here");
    ASSERT_TRUE(server.wait_for_requests(1));
    // The whole rest went out as the path, and the Host line shows the connection went to
    // 127.0.0.1.
    EXPECT_EQ(server.requests()[0].target, "/@evil.invalid/x");
    EXPECT_EQ(server.requests()[0].header_lines[0], host_header());
}

TEST_F(HttpClient, RefusesInvalidHeadersBeforeConnecting) {
    // The names fail with CR/LF, a space, a colon, empty, or non-ASCII. The values fail with CR,
    // LF, NUL, DEL or ESC.
    const std::vector<http::Header> invalid = {
        {"X-Bad\r\nInjected", "1"},
        {"X-Name With Space", "1"},
        {"X-Colon:", "1"},
        {"", "empty name"},
        {"X-Caf\xC3\xA9", "non-ASCII name"},
        {"X-Value", "a\r\nInjected: 1"},
        {"X-Value", "a\nb"},
        {"X-Value", "a\rb"},
        {"X-Value", std::string("a\0b", 3)},
        {"X-Value", "a\x7F"},
        {"X-Value", "a\x1B[31m"},
    };
    for (const auto& header : invalid) {
        SCOPED_TRACE(header.name);
        auto request = make_request(http::Method::Put, server.base_url() + "/x",
                                    {{"Content-Type", "text/plain"}, header});
        request.body = std::string("payload");
        const auto response = send(request);
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error().stage, http::TransportError::Stage::Send);
        EXPECT_NE(response.error().message.find("header"), std::string::npos) << response.error().message;
        // The error message itself carries no CR or LF.
        EXPECT_EQ(response.error().message.find('\n'), std::string::npos);
        EXPECT_EQ(response.error().message.find('\r'), std::string::npos);
    }
    // No connection was made across all the cases, so every refusal happened before connecting.
    EXPECT_EQ(server.connections(), 0u);
}

// libcurl's own words for both were "Out of memory".
TEST_F(HttpClient, NamesOversizedHeadersOnEitherSide) {
    // A 1100 KiB header value goes past the 1024 KiB request-head limit named in the message.
    auto request = make_request(http::Method::Get, server.base_url() + "/big",
                                {{"X-Big", std::string(1100 * 1024, 'a')}});
    const auto too_large = send(request);
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error().message,
              "the request's URL and header lines are larger than the 1024 KiB an HTTP request head may hold here");
    EXPECT_EQ(server.connections(), 0u);

    // A 200 KiB answer header line goes past the 100 KiB the client reads.
    server.reply({"HTTP/1.1 200 OK", {"X-Big: " + std::string(200 * 1024, 'a')}, "ok"});
    const auto long_line = send(make_request(http::Method::Get, server.base_url() + "/big"));
    ASSERT_FALSE(long_line.ok());
    EXPECT_EQ(long_line.error().message, "the answer has a header line longer than the 100 KiB the client reads");

    // Just within both limits.
    server.reply({"HTTP/1.1 200 OK", {"X-Big: " + std::string(90 * 1024, 'b')}, "ok"});
    // The same request is reused with a 900 KiB value, and the answer carries a 90 KiB line; both
    // are under their limits.
    request.headers = {{"X-Big", std::string(900 * 1024, 'a')}};
    const auto within = send(request);
    ASSERT_TRUE(within.ok()) << within.error().message;
    EXPECT_EQ(within->header("X-Big")->size(), 90u * 1024);
}

// file, gopher, ftp, dict, ws and a custom scheme are all refused at the Send stage, as is a
// default Request. None of them reaches the stub.
TEST_F(HttpClient, SendsOnlyHttpAndHttps) {
    const std::string port = std::to_string(server.port());
    for (const std::string& text : std::vector<std::string>{"file:///etc/hostname", "file://127.0.0.1/etc/hostname",
                                   "gopher://127.0.0.1:" + port + "/_GET%20/", "ftp://127.0.0.1:" + port + "/",
                                   "dict://127.0.0.1:" + port + "/d:x", "ws://127.0.0.1:" + port + "/",
                                   "thequorvend://auth/callback"}) {
        SCOPED_TRACE(text);
        const auto response = send(make_request(http::Method::Get, text));
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error().stage, http::TransportError::Stage::Send);
    }
    http::Request empty;
    EXPECT_FALSE(send(empty).ok());
    EXPECT_EQ(server.connections(), 0u);
}

// 3xx answers come back as they are: status, Location and body. Every recorded request went to
// /here, so none was followed.
TEST_F(HttpClient, DoesNotFollowRedirects) {
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        server.reply({"HTTP/1.1 " + std::to_string(status) + " Moved",
                      {"Location: " + server.base_url() + "/elsewhere"}, "moved"});
        const auto response = send(make_request(http::Method::Get, server.base_url() + "/here"));
        ASSERT_TRUE(response.ok()) << response.error().message;
        EXPECT_EQ(response->status, status);
        // header() matches "location" against the sent "Location", ignoring case.
        EXPECT_EQ(response->header("location"), server.base_url() + "/elsewhere");
        EXPECT_EQ(response->body, "moved");
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 5u);
    for (const auto& request : seen)
        EXPECT_EQ(request.target, "/here");
}

// In the raw reply, the reason phrase has spaces and Set-Cookie appears twice. The x-ms-request-id
// value "   abc  " has spaces around it, X-Meta carries bytes that are not UTF-8, and X-Empty has
// an empty value.
TEST_F(HttpClient, ReadsHeaderLinesRawAndInOrder) {
    server.reply(StubReply::raw_bytes("HTTP/1.1 201 Created The container was created\r\n"
                                      "Set-Cookie: a=1\r\n"
                                      "x-ms-request-id:   abc  \r\n"
                                      "Set-Cookie: b=2\r\n"
                                      "X-Meta: caf\xC3\xA9 \xE9\r\n"
                                      "X-Empty:\r\n"
                                      "Content-Length: 4\r\n"
                                      "\r\n"
                                      "done"));
    const auto response = send(make_request(http::Method::Put, server.base_url() + "/c?restype=container"));
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->status, 201);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Set-Cookie", "a=1"}, {"x-ms-request-id", "abc"}, {"Set-Cookie", "b=2"},
        {"X-Meta", "caf\xC3\xA9 \xE9"}, {"X-Empty", ""}, {"Content-Length", "4"}};
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& h : response->headers)
        got.emplace_back(h.name, h.value);
    // Headers come back in wire order with names as sent. Duplicates are kept apart, surrounding
    // spaces are trimmed, and other bytes are kept.
    EXPECT_EQ(got, expected);
    // With duplicates, header() gives the first match: "a=1", not "b=2".
    EXPECT_EQ(response->header("SET-COOKIE"), "a=1");
    EXPECT_EQ(response->header("X-Missing"), std::nullopt);
    EXPECT_EQ(response->body, "done");
}

// The headers of 100 and 102 answers are dropped; only the two lines of the final 200 remain.
TEST_F(HttpClient, KeepsOnlyTheHeadersOfTheFinalStatusLine) {
    server.reply(StubReply::raw_bytes("HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
                                      "HTTP/1.1 102 Processing\r\nX-Interim: again\r\n\r\n"
                                      "HTTP/1.1 200 OK\r\nX-Final: yes\r\nContent-Length: 2\r\n\r\nok"));
    auto request = make_request(http::Method::Put, server.base_url() + "/b");
    request.body = std::string("data");
    const auto response = send(request);
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    ASSERT_EQ(response->headers.size(), 2u);
    EXPECT_EQ(response->headers[0].name, "X-Final");
    EXPECT_EQ(response->headers[1].name, "Content-Length");
    EXPECT_EQ(response->body, "ok");
}

TEST_F(HttpClient, ReadsTheWholeBody) {
    // 3 MiB plus 17 bytes, filled with a pattern that changes from byte to byte, so a lost,
    // repeated or misplaced block changes the comparison.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 % 251);
    // Three replies are queued in order: one framed by Content-Length, one chunked, and one framed
    // by the server closing the connection.
    server.reply({"HTTP/1.1 200 OK", {"Content-Type: application/octet-stream"}, big});
    server.reply(StubReply::raw_bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                      "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"));
    server.reply(StubReply::raw_bytes("HTTP/1.1 200 OK\r\n\r\nuntil the end"));  // framed by close
    auto upload = make_request(http::Method::Put, server.base_url() + "/big");
    upload.body = big;
    const auto first = send(upload);
    ASSERT_TRUE(first.ok()) << first.error().message;
    // EXPECT_TRUE on == keeps a failure from printing megabytes of both strings. The upload and
    // the download must both match whole.
    EXPECT_TRUE(first->body == big);
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_TRUE(server.requests()[0].body == big);
    const auto chunked = send(make_request(http::Method::Get, server.base_url() + "/chunked"));
    ASSERT_TRUE(chunked.ok()) << chunked.error().message;
    // The chunks "abc" and "defg" are joined, with the chunk framing removed.
    EXPECT_EQ(chunked->body, "abcdefg");
    const auto closed = send(make_request(http::Method::Get, server.base_url() + "/closed"));
    ASSERT_TRUE(closed.ok()) << closed.error().message;
    EXPECT_EQ(closed->body, "until the end");
}

// A body cut short (5 of 100 bytes) fails at the Body stage and keeps status 200. An empty answer,
// a non-HTTP answer and a refused connection fail at the Send stage. No message repeats the
// query's sig value.
TEST_F(HttpClient, ReportsTheStageOfAFailure) {
    // The status arrived, the body did not.
    server.reply(StubReply::raw_bytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"));
    const auto truncated = send(make_request(http::Method::Get, server.base_url() + "/b?sig=SECRET-SIG"));
    ASSERT_FALSE(truncated.ok());
    EXPECT_EQ(truncated.error().stage, http::TransportError::Stage::Body);
    EXPECT_EQ(truncated.error().status, 200);
    EXPECT_EQ(truncated.error().message.find("SECRET-SIG"), std::string::npos) << truncated.error().message;

    // Nothing usable arrived.
    server.reply(StubReply::raw_bytes(""));
    const auto empty = send(make_request(http::Method::Get, server.base_url() + "/b?sig=SECRET-SIG"));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().stage, http::TransportError::Stage::Send);
    server.reply(StubReply::raw_bytes("this is not HTTP\r\n\r\n"));
    const auto garbage = send(make_request(http::Method::Get, server.base_url() + "/b"));
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().stage, http::TransportError::Stage::Send);

    // No server at all.
    std::uint16_t closed_port;
    {
        // The stub closes when it leaves the block, so nothing is expected to listen on its port
        // afterwards.
        StubServer gone;
        closed_port = gone.port();
    }
    const auto refused =
        send(make_request(http::Method::Get, "http://127.0.0.1:" + std::to_string(closed_port) + "/b?sig=SECRET-SIG"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().stage, http::TransportError::Stage::Send);
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_EQ(refused.error().message.find("SECRET-SIG"), std::string::npos) << refused.error().message;
}

// Three answers over one connection show the connection is kept. After the server silently closes
// it, the next upload still gets its answer on a new connection, with its whole body and headers.
TEST_F(HttpClient, KeepsItsConnectionAndCopesWhenTheServerClosesIt) {
    for (const char* body : {"a", "b", "c"})
        server.reply({"HTTP/1.1 200 OK", {}, body});
    for (const char* body : {"a", "b", "c"}) {
        const auto response = send(make_request(http::Method::Get, server.base_url() + "/k"));
        ASSERT_TRUE(response.ok()) << response.error().message;
        EXPECT_EQ(response->body, body);
    }
    // One connection served all three requests.
    EXPECT_EQ(server.connections(), 1u);

    // The server closes after its answer without saying so; the next
    // request, an upload, is answered whole on a new connection.
    server.reply(StubReply::raw_bytes("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"));
    server.reply({"HTTP/1.1 201 Created", {}, "second"});
    const auto first = send(make_request(http::Method::Get, server.base_url() + "/1"));
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first->body, "first");
    auto upload = make_request(http::Method::Put, server.base_url() + "/2", {{"Content-Type", "text/plain"}});
    upload.body = std::string("payload");
    const auto second = send(upload);
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(second->status, 201);
    EXPECT_EQ(second->body, "second");
    const auto requests = server.requests();
    // Five recorded requests: the three, then /1, then the upload /2 recorded once.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[4].target, "/2");
    EXPECT_EQ(requests[4].body, "payload");
    EXPECT_EQ(requests[4].header_lines,
              (std::vector<std::string>{host_header(), "Content-Type: text/plain", "Content-Length: 7"}));

    // A kept connection changes none of the checks before sending.
    const auto refused = send(make_request(http::Method::Get, server.base_url() + "/3", {{"Host", "other.example"}}));
    ASSERT_FALSE(refused.ok());
    const auto credentials = send(make_request(http::Method::Get, "http://user:pw@127.0.0.1:" +
                                                                       std::to_string(server.port()) + "/4"));
    ASSERT_FALSE(credentials.ok());
    EXPECT_EQ(server.requests().size(), 5u);
}

// Any status number is returned as the response status rather than treated as a failure, including
// 599 and 999.
TEST_F(HttpClient, TakesAnyStatusCode) {
    for (const int status : {200, 204, 299, 404, 409, 418, 599, 999}) {
        SCOPED_TRACE(status);
        server.reply({"HTTP/1.1 " + std::to_string(status) + " Whatever The Server Says", {}, "b"});
        const auto response = send(make_request(http::Method::Get, server.base_url() + "/s"));
        ASSERT_TRUE(response.ok()) << response.error().message;
        EXPECT_EQ(response->status, status);
    }
}

TEST_F(HttpClient, TakesTheProxyFromTheEnvironment) {
    // The stub plays an HTTP proxy: it receives the absolute URL.
    ASSERT_EQ(::setenv("http_proxy", server.base_url().c_str(), 1), 0);
    server.reply({"HTTP/1.1 200 OK", {}, "via proxy"});
    const auto response = send(make_request(http::Method::Get, "http://x.gateway.quorvend.test/api/v1/jobs?id=7"));
    ::unsetenv("http_proxy");
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->body, "via proxy");
    ASSERT_TRUE(server.wait_for_requests(1));
    const auto seen = server.requests()[0];
    // A proxied request line carries the absolute URL, and Host names the target, not the stub.
    EXPECT_EQ(seen.target, "http://x.gateway.quorvend.test/api/v1/jobs?id=7");
    EXPECT_EQ(seen.header("Host"), "x.gateway.quorvend.test");
}

// A plain test, not the fixture, because the stub must be destroyed while the send is still
// running on another thread.
TEST(HttpClientHeldAnswer, EndsWithASendErrorWhenTheServerGoesAway) {
    // Within the limits (minutes by default), a request whose answer has not
    // come waits; the peer closing ends it.
    auto server = std::make_unique<StubServer>();
    // The stub records the request but sends no answer.
    server->reply(StubReply::held());
    auto parsed = url::parse(server->base_url() + "/slow");
    ASSERT_TRUE(parsed.ok());
    http::Request request;
    request.url = *parsed;
    // The task makes its own client and takes the request by value, so nothing is shared with the
    // test thread.
    auto pending = std::async(std::launch::async, [request] {
        return http::make_curl_client(http::TransportSettings{})->send(request);
    });
    ASSERT_TRUE(server->wait_for_requests(1));
    // Still pending after 300 ms shows the client is waiting, not failing.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Destroying the stub closes the connection, which ends the wait with a Send error.
    server.reset();
    const auto response = pending.get();
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().stage, http::TransportError::Stage::Send);
}
