// HTTPS with certificate checks on, against a TLS server on 127.0.0.1 that
// holds the test CA's certificate, reached under the test host names through
// the transport settings QUORVEND_CONNECT_TO and QUORVEND_CA_FILE.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/environment.h"
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/http/http_client.h"
#include "platform/http/trust_store.h"
#include "support/stub_server.h"
#include "support/test_env.h"

namespace http = qv::platform::http;
namespace url = qv::platform::url;
using qv::test::StubServer;

namespace {

// Parses the URL and wraps it in a Request with the given headers, leaving the method at the
// Request default so callers set Put or Post themselves. A URL that fails to parse records a
// non-fatal failure and leaves an empty url::Url, so the caller still gets a request whose send
// then fails.
http::Request get(const std::string& text, std::vector<http::Header> headers = {}) {
    auto parsed = url::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    http::Request request;
    request.url = parsed.ok() ? *parsed : url::Url();
    request.headers = std::move(headers);
    return request;
}

class HttpTls : public ::testing::Test {
protected:
    // Each test gets a fresh TLS stub, so the connection and request counts that tests check start
    // from zero.
    void SetUp() override {
        // Inside scripts/with-test-services.sh these always exist.
        const auto ca = qv::test::env("QV_TEST_CA_FILE");
        ASSERT_TRUE(ca.has_value()) << "QV_TEST_CA_FILE not set: run under scripts/with-test-services.sh";
        ca_file = *ca;
        server = std::make_unique<StubServer>(StubServer::Mode::Tls);
    }

    // Settings with one connect-to entry that leads to the stub, the test CA as the extra trust
    // file, and the third member left empty.
    http::TransportSettings routed() const { return {{server->connect_to()}, ca_file, {}}; }

    std::string ca_file;
    std::unique_ptr<StubServer> server;
};

}  // namespace

// The URL names a test host that no resolver knows; the connect-to entry sends the connection to
// the stub, while the TLS server name and the Host line still carry the URL's name, as the checks
// on `seen` show.
TEST_F(HttpTls, ReachesATestHostThroughConnectToWithTheExtraCa) {
    server->reply({"HTTP/1.1 201 Created", {"ETag: \"0x1\""}, ""});
    const auto client = http::make_curl_client(routed());
    auto request = get("https://devstoreaccount1.blob.quorvend.test/web-extracts/u/a.png?sv=1&sig=s",
                       {{"Content-Type", "image/png"}, {"x-ms-blob-type", "BlockBlob"}, {"x-ms-version", "2025-11-05"}});
    request.method = http::Method::Put;
    request.body = std::string("png");
    const auto response = client->send(request);
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->status, 201);
    // The stub replies with "ETag", so the lowercase lookup passing means header names are matched
    // without regard to case.
    EXPECT_EQ(response->header("etag"), "\"0x1\"");

    // Waits until the stub has recorded a request before indexing requests()[0].
    ASSERT_TRUE(server->wait_for_requests(1));
    const auto seen = server->requests()[0];
    EXPECT_EQ(seen.tls_server_name, "devstoreaccount1.blob.quorvend.test");
    EXPECT_EQ(seen.target, "/web-extracts/u/a.png?sv=1&sig=s");
    // The exact list also fixes the order: Host comes first, then the caller's headers in the
    // order given, then Content-Length 3 for the body "png". Any further header the client added
    // would make the lists differ.
    const std::vector<std::string> expected = {"Host: devstoreaccount1.blob.quorvend.test", "Content-Type: image/png",
                                               "x-ms-blob-type: BlockBlob", "x-ms-version: 2025-11-05",
                                               "Content-Length: 3"};
    EXPECT_EQ(seen.header_lines, expected);
    EXPECT_EQ(seen.body, "png");
}

TEST_F(HttpTls, ReadsTheSettingsFromTheEnvironment) {
    // Several entries, blanks around them; only the one for this host fits.
    const std::string connect_to = " other.quorvend.test:443:127.0.0.1:1 , x.gateway.quorvend.test:443:127.0.0.1:" +
                                   std::to_string(server->port()) + " ";
    // The value has blanks before, between and after the two entries; the check below shows they
    // are split at the comma and trimmed, with both kept in order.
    ASSERT_EQ(::setenv("QUORVEND_CONNECT_TO", connect_to.c_str(), 1), 0);
    ASSERT_EQ(::setenv("QUORVEND_CA_FILE", ca_file.c_str(), 1), 0);
    const auto settings = http::read_transport_settings(qv::platform::ProcessEnvironment());
    EXPECT_EQ(settings.connect_to,
              (std::vector<std::string>{"other.quorvend.test:443:127.0.0.1:1",
                                        "x.gateway.quorvend.test:443:127.0.0.1:" + std::to_string(server->port())}));
    EXPECT_EQ(settings.extra_ca_file, ca_file);

    server->reply({"HTTP/1.1 200 OK", {"Content-Type: application/json"}, "{}"});
    // make_curl_client is called with no settings, so this request reaches the stub only through
    // the variables just set; the other.quorvend.test entry would send it to port 1.
    const auto response = http::make_curl_client()->send(get("https://x.gateway.quorvend.test/api/v1/x"));
    ::unsetenv("QUORVEND_CONNECT_TO");
    ::unsetenv("QUORVEND_CA_FILE");
    // The variables are unset before this assert, because a failing ASSERT returns at once and
    // would leave them set for later tests.
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->body, "{}");

    // An empty QUORVEND_CA_FILE reads as no extra CA at all, not as an empty path.
    ASSERT_EQ(::setenv("QUORVEND_CA_FILE", "", 1), 0);
    EXPECT_FALSE(http::read_transport_settings(qv::platform::ProcessEnvironment()).extra_ca_file.has_value());
    ::unsetenv("QUORVEND_CA_FILE");
}

TEST_F(HttpTls, KeepsCertificateChecksOn) {
    // The system trust anchors alone do not know the test CA.
    const auto untrusted = http::make_curl_client({{server->connect_to()}, std::nullopt, {}})
                               ->send(get("https://x.blob.quorvend.test/c/b?sig=SECRET"));
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.error().stage, http::TransportError::Stage::Send);
    EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;
    // The query carries sig=SECRET; the error message must not repeat it.
    EXPECT_EQ(untrusted.error().message.find("SECRET"), std::string::npos);

    // Trusted CA, but the certificate does not name this host.
    const auto wrong_name = http::make_curl_client(routed())->send(get("https://evil.example/x"));
    ASSERT_FALSE(wrong_name.ok());
    EXPECT_EQ(wrong_name.error().stage, http::TransportError::Stage::Send);

    // Both handshakes reached the stub, so at least two connections were opened, but neither got
    // far enough to send an HTTP request.
    EXPECT_TRUE(server->requests().empty());
    EXPECT_GE(server->connections(), 2u);
}

TEST_F(HttpTls, KeepsAConnectionOnlyForItsOwnHostAndNeverForAPost) {
    // The five replies are queued up front and handed out in order, so body i shows which send got
    // which reply.
    for (int i = 0; i < 5; ++i)
        server->reply({"HTTP/1.1 200 OK", {}, std::to_string(i)});
    const auto client = http::make_curl_client(routed());
    for (int i = 0; i < 5; ++i) {
        const auto response = client->send(get("https://login.quorvend.test/n"));
        ASSERT_TRUE(response.ok()) << response.error().message;
        EXPECT_EQ(response->body, std::to_string(i));
    }
    // All five GETs to one host went over a single kept connection.
    EXPECT_EQ(server->connections(), 1u);

    // Routed to the same address, another name gets a connection (and a
    // certificate check) of its own, which fails here.
    const auto other_name = client->send(get("https://evil.example/x"));
    ASSERT_FALSE(other_name.ok());
    // The refused request never reached HTTP, so the count stays at the five GETs, while the
    // handshake itself added a second connection.
    EXPECT_EQ(server->requests().size(), 5u);
    EXPECT_EQ(server->connections(), 2u);

    // A POST never rides on a kept connection.
    server->reply({"HTTP/1.1 200 OK", {}, "posted"});
    auto post = get("https://login.quorvend.test/token");
    post.method = http::Method::Post;
    post.body = std::string("a=1");
    const auto posted = client->send(post);
    ASSERT_TRUE(posted.ok()) << posted.error().message;
    EXPECT_EQ(posted->body, "posted");
    // A third connection: the POST opened its own even though one to login.quorvend.test was kept.
    EXPECT_EQ(server->connections(), 3u);
}

TEST_F(HttpTls, TrustsTheExtraBundleInAdditionToTheSystemOnes) {
    // The returned X509_STORE is freed by the caller at the end of the test.
    const auto store = http::shared_trust_store(ca_file);
    ASSERT_TRUE(store.ok()) << store.error().message;
    // Reads the first certificate in a PEM file and checks it against the store alone; a missing
    // file or one with no readable certificate counts as not verified.
    const auto verifies = [&](const std::string& pem_file) {
        FILE* file = std::fopen(pem_file.c_str(), "r");
        if (file == nullptr)
            return false;
        X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        if (certificate == nullptr)
            return false;
        X509_STORE_CTX* context = X509_STORE_CTX_new();
        // No untrusted chain is passed, so the certificate must lead to an anchor held in the
        // store itself.
        X509_STORE_CTX_init(context, *store, certificate, nullptr);
        const bool ok = X509_verify_cert(context) == 1;
        X509_STORE_CTX_free(context);
        X509_free(certificate);
        return ok;
    };
    // The test CA from QUORVEND_CA_FILE, and the first root of the system
    // bundle (package ca-certificates).
    EXPECT_TRUE(verifies(ca_file));
    // The system bundle's first certificate is a root, so it verifies only if the system anchors
    // were loaded next to the test CA.
    EXPECT_TRUE(verifies("/etc/ssl/certs/ca-certificates.crt"));
    X509_STORE_free(*store);

    // Without an extra file the store still builds from the system anchors alone, and the caller
    // frees it just the same.
    const auto system_only = http::shared_trust_store(std::nullopt);
    ASSERT_TRUE(system_only.ok());
    X509_STORE_free(*system_only);
}

TEST_F(HttpTls, RefusesAnUnusableCaFileBeforeConnecting) {
    const std::string missing = "/nonexistent/qv-test-ca.pem";
    // A CA path that does not exist makes the send fail, with a message that names the variable
    // the path comes from.
    const auto absent = http::make_curl_client({{server->connect_to()}, missing, {}})
                            ->send(get("https://x.blob.quorvend.test/"));
    ASSERT_FALSE(absent.ok());
    EXPECT_NE(absent.error().message.find("QUORVEND_CA_FILE"), std::string::npos) << absent.error().message;

    // The process id in the name keeps parallel runs of this test from using the same file.
    const std::string garbage = "/tmp/qv-test-not-a-ca-" + std::to_string(::getpid()) + ".pem";
    std::ofstream(garbage) << "not a certificate\n";
    const auto unreadable = http::make_curl_client({{server->connect_to()}, garbage, {}})
                                ->send(get("https://x.blob.quorvend.test/"));
    // The file is removed before the asserts, so a failing ASSERT cannot leave it behind.
    std::remove(garbage.c_str());
    ASSERT_FALSE(unreadable.ok());
    EXPECT_NE(unreadable.error().message.find("QUORVEND_CA_FILE"), std::string::npos) << unreadable.error().message;
    // Neither bad CA file led to a connection, so the file is checked before the client connects.
    EXPECT_EQ(server->connections(), 0u);
}

TEST_F(HttpTls, ServesConcurrentRequestsFromOneClient) {
    // Each reply echoes the request's path, so a thread can tell that it got the answer to its own
    // request and not one meant for another.
    server->on_request([](const qv::test::StubRequest& request) {
        return qv::test::StubReply{"HTTP/1.1 200 OK", {}, request.target};
    });
    const auto client = http::make_curl_client(routed());
    // 8 threads each send 4 requests through the same client, 32 in all, and every one must come
    // back with its own path.
    constexpr int kThreads = 8, kEach = 4;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                const auto response = client->send(get("https://x.blob.quorvend.test" + path));
                if (response.ok() && response->body == path)
                    ++good;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), kThreads * kEach);
    // Kept connections serve later requests, never two at once.
    EXPECT_LE(server->connections(), static_cast<std::size_t>(kThreads));
}

namespace {

// A Node HTTP/2 server over TLS that answers with what it received.
class Http2Server {
public:
    // Writes the Node script to a file named after the process id, starts node on it with its
    // stdout on a pipe, and reads the first line the server prints, its port. The key and
    // certificate paths reach node through the inherited environment.
    Http2Server() {
        const std::string script = R"JS(
const http2 = require('http2'), fs = require('fs');
const server = http2.createSecureServer({key: fs.readFileSync(process.env.QV_TEST_KEY_FILE),
                                         cert: fs.readFileSync(process.env.QV_TEST_CERT_FILE)});
server.on('stream', (stream, headers) => {
  let body = '';
  stream.on('data', d => body += d);
  stream.on('end', () => {
    const seen = {};
    for (const [k, v] of Object.entries(headers)) seen[k] = v;
    stream.respond({':status': 201, 'content-type': 'application/json', 'x-first': 'a', 'x-second': 'b'});
    stream.end(JSON.stringify({headers: seen, body}));
  });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
)JS";
        m_script = "/tmp/qv-h2-" + std::to_string(::getpid()) + ".js";
        std::ofstream(m_script) << script;
        // If the pipe cannot be made, no child starts and the port stays 0, which the test reports
        // as "node did not start".
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        // In the child, stdout becomes the pipe's write end so console.log reaches the parent. If
        // node cannot be run, the child exits with 127 at once and prints nothing.
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("node", "node", m_script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        // Reads one byte at a time up to the first newline, taking only the port line and leaving
        // the rest of node's output unread.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        // An empty or non-numeric line gives 0 here, the port the test treats as a failed start.
        m_port = std::atoi(line.c_str());
    }
    // Stops node and waits for it, so no zombie stays behind; the script file is removed even when
    // no child was started.
    ~Http2Server() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::remove(m_script.c_str());
    }
    int port() const { return m_port; }

private:
    std::string m_script;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace

TEST_F(HttpTls, SpeaksHttp2WhenTheServerOffersIt) {
    Http2Server h2;
    ASSERT_GT(h2.port(), 0) << "node did not start";
    // The connect-to entry has empty host and port fields, so every request goes to the local node
    // server, whatever name the URL holds.
    const auto client = http::make_curl_client({{"::127.0.0.1:" + std::to_string(h2.port())}, ca_file, {}});
    auto request = get("https://x.gateway.quorvend.test/api/compare?x=1",
                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}});
    request.method = http::Method::Post;
    request.body = std::string("{\"a\":1}");
    const auto response = client->send(request);
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->status, 201);
    // An HTTP/2 response has no reason phrase, so the text comes from the status code alone.
    EXPECT_EQ(http::status_text(response->status), "201 Created");
    ASSERT_GE(response->headers.size(), 3u);
    EXPECT_EQ(response->header("Content-Type"), "application/json");
    EXPECT_EQ(response->header("x-second"), "b");

    // Node answers with the request headers it received, HTTP/2 pseudo-headers included, and the
    // body it read.
    const auto seen = nlohmann::json::parse(response->text());
    EXPECT_EQ(seen["body"], "{\"a\":1}");
    const auto& headers = seen["headers"];
    EXPECT_EQ(headers[":method"], "POST");
    EXPECT_EQ(headers[":path"], "/api/compare?x=1");
    EXPECT_EQ(headers[":authority"], "x.gateway.quorvend.test");
    EXPECT_EQ(headers["content-type"], "application/json");
    EXPECT_EQ(headers["authorization"], "Bearer t");
    // The client sent only the caller's two headers and nothing of its own: no Accept, Expect or
    // User-Agent.
    EXPECT_FALSE(headers.contains("accept"));
    EXPECT_FALSE(headers.contains("expect"));
    EXPECT_FALSE(headers.contains("user-agent"));
}
