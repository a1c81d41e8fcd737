#pragma once

// A real HTTP/1.1 server on 127.0.0.1 for tests: it listens on a free port,
// plain or over TLS, serves every connection on a thread of its own, answers
// with scripted raw bytes and keeps a log of what it received.
//
//   qv::test::StubServer server(qv::test::StubServer::Mode::Tls);
//   server.reply({"HTTP/1.1 201 Created", {"ETag: \"x\""}, "done"});
//   ... send a request to server.base_url() + "/path" ...
//   ASSERT_TRUE(server.wait_for_requests(1));
//   EXPECT_EQ(server.requests()[0].header_lines[0], "Host: 127.0.0.1:...");
//
// Answers: each request takes the next reply queued with reply(); when the
// queue is empty the handler set with on_request() answers; without either
// the server answers "HTTP/1.1 599 No Scripted Reply".
//
// TLS uses the test server certificate from QV_TEST_CERT_FILE and
// QV_TEST_KEY_FILE (scripts/with-test-services.sh makes them); the
// constructor throws std::runtime_error when they are missing or unusable.
// To reach the server under a test host name over TLS, hand the client
// QUORVEND_CONNECT_TO=connect_to() and QUORVEND_CA_FILE=$QV_TEST_CA_FILE.
//
// The destructor stops the server: it closes every connection (a held one
// too) and joins its threads.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::test {

// One request as received.
struct StubRequest {
    std::string method;
    std::string target;   // the request target as sent ("/a?b=c")
    std::string version;  // "HTTP/1.1"
    // Header lines exactly as received, in order, without the CRLF.
    std::vector<std::string> header_lines;
    // The body bytes (chunked framing removed).
    std::string body;
    // The TLS server name the client sent (SNI); empty over plain HTTP.
    std::string tls_server_name;

    // The value of the first header with this name (ASCII case-insensitive),
    // without surrounding blanks.
    std::optional<std::string> header(std::string_view name) const;
};

// One scripted answer: StubReply{"HTTP/1.1 404 Not Found", {"Content-Type: text/plain"}, "gone"}.
struct StubReply {
    StubReply() = default;
    StubReply(std::string status, std::vector<std::string> headers = {}, std::string body_bytes = {})
        : status_line(std::move(status)), header_lines(std::move(headers)), body(std::move(body_bytes)) {}

    std::string status_line = "HTTP/1.1 200 OK";  // without CRLF
    std::vector<std::string> header_lines;        // "Name: value", without CRLF
    std::string body;
    // Adds "Content-Length: <body size>" unless header_lines already frame
    // the body (Content-Length or Transfer-Encoding).
    bool add_content_length = true;
    // When set, exactly these bytes are written instead of the fields above,
    // and the connection is closed after them.
    std::optional<std::string> raw;
    // Writes nothing and holds the connection open until the server stops.
    bool hold = false;
    // When set, the answer goes out one byte at a time with this pause after
    // each (a server on a line that barely moves).
    std::chrono::milliseconds pause_between_bytes{0};

    static StubReply raw_bytes(std::string bytes);
    static StubReply held();
};

class StubServer {
public:
    enum class Mode { Plain, Tls };
    using Handler = std::function<StubReply(const StubRequest&)>;

    explicit StubServer(Mode mode = Mode::Plain);
    ~StubServer();
    StubServer(const StubServer&) = delete;
    StubServer& operator=(const StubServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string base_url() const;
    // A libcurl CONNECT_TO entry that sends every host and port here:
    // "::127.0.0.1:PORT".
    std::string connect_to() const;

    void reply(StubReply reply);
    void on_request(Handler handler);

    // Every complete request received so far, in arrival order.
    std::vector<StubRequest> requests() const;
    // TCP connections accepted so far (a refused TLS handshake counts too).
    std::size_t connections() const;
    // Waits until at least `count` requests have arrived.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    struct Connection;
    void accept_loop();
    void serve(Connection& connection);
    StubReply next_reply(const StubRequest& request);

    Mode m_mode;
    int m_listen_fd = -1;
    int m_wake_pipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    void* m_tls_context = nullptr;  // SSL_CTX*, kept out of this header

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::vector<StubReply> m_queue;
    Handler m_handler;
    std::vector<StubRequest> m_requests;
    std::size_t m_connections = 0;
    std::vector<std::unique_ptr<Connection>> m_open;

    // Declared last: started when everything above is ready.
    std::thread m_acceptor;
};

}  // namespace qv::test
