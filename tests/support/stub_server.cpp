/*
 * Implements StubServer. The constructor binds a loopback port, loads a TLS context in Tls mode
 * and starts an acceptor thread, which gives each accepted socket a Connection with its own
 * serving thread. Each serving thread parses requests one after another, logs them under m_mutex,
 * wakes waiters through m_changed and writes the reply taken from the queue, the handler or a 599
 * fallback. m_stopping, m_open, m_queue, m_handler, m_requests and m_connections are shared by
 * these threads and read or changed under m_mutex. The destructor sets m_stopping, shuts every
 * socket, wakes the acceptor through the pipe and joins all threads before freeing connections.
 */
#include "support/stub_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/ascii.h"

namespace qv::test {

namespace {

// Splits "Name: value" into the name and the trimmed value.
std::optional<std::pair<std::string_view, std::string_view>> split_header(std::string_view line) {
    // Splits at the first colon only, so "Host: a:80" gives "Host" and "a:80". A line without a
    // colon never matches any name.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(line.substr(0, colon), platform::trim_blanks(line.substr(colon + 1)));
}

// Returns the first header with the name, so later duplicates are ignored.
std::optional<std::string> find_header(const std::vector<std::string>& lines, std::string_view name) {
    for (const auto& line : lines) {
        const auto parts = split_header(line);
        if (parts && platform::iequals_ascii(parts->first, name))
            return std::string(parts->second);
    }
    return std::nullopt;
}

std::string serialise(const StubReply& reply) {
    std::string out = reply.status_line + "\r\n";
    for (const auto& line : reply.header_lines)
        out += line + "\r\n";
    // The test ignores case. A reply whose own headers already frame the body, for example with
    // Transfer-Encoding: chunked, gets no added Content-Length, and its body bytes go out exactly
    // as given.
    const bool framed = find_header(reply.header_lines, "Content-Length").has_value() ||
                        find_header(reply.header_lines, "Transfer-Encoding").has_value();
    if (reply.add_content_length && !framed)
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "\r\n";
    out += reply.body;
    return out;
}

}  // namespace

std::optional<std::string> StubRequest::header(std::string_view name) const {
    return find_header(header_lines, name);
}

StubReply StubReply::raw_bytes(std::string bytes) {
    StubReply reply;
    reply.raw = std::move(bytes);
    return reply;
}

StubReply StubReply::held() {
    StubReply reply;
    reply.hold = true;
    return reply;
}

// One accepted connection: its socket, its TLS session and its thread.
struct StubServer::Connection {
    int fd = -1;
    SSL* tls = nullptr;
    std::string server_name;
    std::string buffer;  // bytes received and not yet consumed
    std::thread thread;

    // Reads more bytes into the buffer; false at end of stream or on error.
    bool fill() {
        char chunk[16384];
        long n;
        if (tls != nullptr)
            n = SSL_read(tls, chunk, sizeof chunk);
        else
            n = ::recv(fd, chunk, sizeof chunk, 0);
        // A return of 0 (peer closed) and any error both end the stream for the caller.
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            long n;
            // SSL_write takes an int length, so each call is capped at 1 MiB and the loop sends
            // the rest.
            if (tls != nullptr)
                n = SSL_write(tls, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            else
                n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // A CRLF-terminated line without its CRLF.
    std::optional<std::string> read_line() {
        for (;;) {
            // Only CRLF ends a line. Bytes after it stay in the buffer for the next request on the
            // same connection.
            const auto end = buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                return line;
            }
            if (!fill())
                return std::nullopt;
        }
    }

    // Appends to out instead of replacing it, which lets the chunks of a chunked body pile up in
    // request.body.
    bool read_exact(std::size_t count, std::string& out) {
        while (buffer.size() < count)
            if (!fill())
                return false;
        out.append(buffer, 0, count);
        buffer.erase(0, count);
        return true;
    }
};

StubServer::StubServer(Mode mode) : m_mode(mode) {
    // A client that goes away mid-answer must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (m_mode == Mode::Tls) {
        const char* cert = std::getenv("QV_TEST_CERT_FILE");
        const char* key = std::getenv("QV_TEST_KEY_FILE");
        if (cert == nullptr || key == nullptr)
            throw std::runtime_error("StubServer: QV_TEST_CERT_FILE/QV_TEST_KEY_FILE not set "
                                     "(run under scripts/with-test-services.sh)");
        // Frees the context before throwing, because the destructor does not run when the
        // constructor throws.
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, cert) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) != 1) {
            if (context != nullptr)
                SSL_CTX_free(context);
            throw std::runtime_error("StubServer: cannot load the test certificate or key");
        }
        m_tls_context = context;
    }

    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, and getsockname then reads the port it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listen_fd < 0 || ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen_fd, 64) != 0 ||
        ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake_pipe, O_CLOEXEC) != 0) {
        if (m_listen_fd >= 0)
            ::close(m_listen_fd);
        if (m_tls_context != nullptr)
            SSL_CTX_free(static_cast<SSL_CTX*>(m_tls_context));
        throw std::runtime_error("StubServer: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // Starts the acceptor only once the port and TLS context are set, because accept_loop and
    // serve use them right away.
    m_acceptor = std::thread([this] { accept_loop(); });
}

StubServer::~StubServer() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the same lock that accept_loop takes before adding a connection, so each new
        // connection is either closed there or is already in m_open and gets shut here.
        m_stopping = true;
        // Wakes every connection thread blocked in a read, a write or a hold.
        for (auto& connection : m_open)
            ::shutdown(connection->fd, SHUT_RDWR);
    }
    // Wakes serving threads parked in a held reply or a byte pause, since both wait on m_changed
    // for m_stopping.
    m_changed.notify_all();
    const char wake = 1;
    // The byte makes the acceptor's poll return, and the acceptor exits on any event on the pipe.
    [[maybe_unused]] const auto written = ::write(m_wake_pipe[1], &wake, 1);
    m_acceptor.join();
    // No new connection can appear once the acceptor has ended.
    for (auto& connection : m_open) {
        connection->thread.join();
        // The TLS session is freed only after its thread has joined, because serve still uses it
        // until then.
        if (connection->tls != nullptr)
            SSL_free(connection->tls);
        ::close(connection->fd);
    }
    ::close(m_listen_fd);
    ::close(m_wake_pipe[0]);
    ::close(m_wake_pipe[1]);
    if (m_tls_context != nullptr)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tls_context));
}

std::string StubServer::base_url() const {
    return std::string(m_mode == Mode::Tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

// Empty host and port fields in a libcurl CONNECT_TO entry match any host and any port.
std::string StubServer::connect_to() const { return "::127.0.0.1:" + std::to_string(m_port); }

void StubServer::reply(StubReply reply) {
    std::lock_guard lock(m_mutex);
    // The queue is shared by all connections, so replies go to requests in arrival order across
    // connections.
    m_queue.push_back(std::move(reply));
}

void StubServer::on_request(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<StubRequest> StubServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t StubServer::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool StubServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // m_changed is notified after each logged request. The call returns false when the timeout
    // passes with fewer than count requests.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void StubServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_wake_pipe[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The pipe is checked before the listening socket, so a stop wins over a pending
        // connection.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        // Small writes (TLS session tickets, then the answer) must not wait
        // for the peer's delayed ACK.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++m_connections;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The reference is taken before the move. The unique_ptr keeps the Connection at the same
        // address when m_open grows, so the thread's &ref stays valid.
        Connection& ref = *connection;
        m_open.push_back(std::move(connection));
        ref.thread = std::thread([this, &ref] { serve(ref); });
    }
}

// The queue comes first. The handler is copied out and called outside the lock, so it can take its
// time or call reply() without blocking other threads.
StubReply StubServer::next_reply(const StubRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) {
            StubReply reply = std::move(m_queue.front());
            // Taking from the front keeps the queue first-in, first-out.
            m_queue.erase(m_queue.begin());
            return reply;
        }
        handler = m_handler;
    }
    if (handler)
        return handler(request);
    StubReply fallback;
    fallback.status_line = "HTTP/1.1 599 No Scripted Reply";
    fallback.header_lines = {"Content-Type: text/plain"};
    fallback.body = "no scripted reply";
    return fallback;
}

void StubServer::serve(Connection& connection) {
    if (m_tls_context != nullptr) {
        connection.tls = SSL_new(static_cast<SSL_CTX*>(m_tls_context));
        SSL_set_fd(connection.tls, connection.fd);
        // A failed handshake still counts in m_connections. The socket and session stay open until
        // the destructor frees them.
        if (SSL_accept(connection.tls) != 1) {
            ERR_clear_error();
            return;
        }
        // With no SNI from the client, the name stays empty.
        if (const char* name = SSL_get_servername(connection.tls, TLSEXT_NAMETYPE_host_name))
            connection.server_name = name;
    }
    // Requests on one connection, one after the other, until the client
    // closes or an answer ends the connection.
    for (;;) {
        StubRequest request;
        request.tls_server_name = connection.server_name;
        const auto request_line = connection.read_line();
        if (!request_line)
            return;
        const auto first_space = request_line->find(' ');
        // For "GET /a HTTP/1.1" this gives method "GET", target "/a" and version "HTTP/1.1". A
        // line with a single space has first_space equal to second_space and ends the connection.
        const auto second_space = request_line->rfind(' ');
        if (first_space == std::string::npos || second_space == first_space)
            return;
        request.method = request_line->substr(0, first_space);
        request.target = request_line->substr(first_space + 1, second_space - first_space - 1);
        request.version = request_line->substr(second_space + 1);
        for (;;) {
            auto line = connection.read_line();
            if (!line)
                return;
            if (line->empty())
                break;
            request.header_lines.push_back(std::move(*line));
        }
        const auto expect = request.header("Expect");
        // Sends "100 Continue" before reading the body, for clients that wait for it before they
        // send.
        if (expect && platform::iequals_ascii(*expect, "100-continue") && !connection.write_all("HTTP/1.1 100 Continue\r\n\r\n"))
            return;
        const auto encoding = request.header("Transfer-Encoding");
        // A substring test, so "gzip, chunked" counts as chunked as well. When both chunked and
        // Content-Length are present, chunked decides the framing.
        if (encoding && encoding->find("chunked") != std::string::npos) {
            for (;;) {
                const auto size_line = connection.read_line();
                if (!size_line)
                    return;
                // Parsing in base 16 stops at a ';', so chunk extensions are ignored: "1a;x=y"
                // means 26 bytes. A line that does not parse gives 0 and ends the body.
                const std::size_t size = std::strtoull(size_line->c_str(), nullptr, 16);
                if (size == 0) {
                    // Trailer lines up to the empty line.
                    for (;;) {
                        const auto trailer = connection.read_line();
                        if (!trailer)
                            return;
                        if (trailer->empty())
                            break;
                    }
                    break;
                }
                std::string crlf;
                // The CRLF after each chunk's data is read and dropped.
                if (!connection.read_exact(size, request.body) || !connection.read_exact(2, crlf))
                    return;
            }
        } else if (const auto length = request.header("Content-Length")) {
            // With neither chunked encoding nor Content-Length, the body stays empty.
            if (!connection.read_exact(std::strtoull(length->c_str(), nullptr, 10), request.body))
                return;
        }

        {
            std::lock_guard lock(m_mutex);
            // Logged before a reply is chosen, so wait_for_requests also sees requests whose reply
            // is held.
            m_requests.push_back(request);
        }
        m_changed.notify_all();

        const StubReply reply = next_reply(request);
        // A held connection writes nothing and waits until the destructor sets m_stopping, then
        // returns without shutting down its write side.
        if (reply.hold) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping; });
            return;
        }
        if (reply.raw) {
            // The raw bytes are followed by the break, which closes the connection below.
            connection.write_all(*reply.raw);
            break;
        }
        // framed is true whenever add_content_length is set. An unframed reply ends the
        // connection, so the client reads the body up to the end of the stream.
        const bool framed = reply.add_content_length || find_header(reply.header_lines, "Content-Length") ||
                            find_header(reply.header_lines, "Transfer-Encoding");
        if (reply.pause_between_bytes.count() > 0) {
            const std::string bytes = serialise(reply);
            for (const char byte : bytes) {
                if (!connection.write_all(std::string_view(&byte, 1)))
                    return;
                std::unique_lock lock(m_mutex);
                // A true result means the server is stopping, so the rest of the answer is
                // dropped.
                if (m_changed.wait_for(lock, reply.pause_between_bytes, [&] { return m_stopping; }))
                    return;
            }
            if (!framed)
                break;
            // A framed slow reply keeps the connection open for the next request.
            continue;
        }
        if (!connection.write_all(serialise(reply)) || !framed)
            break;
    }
    // Ends the answer so a client reading to the end of the stream sees it.
    if (connection.tls != nullptr)
        SSL_shutdown(connection.tls);
    ::shutdown(connection.fd, SHUT_WR);
}

}  // namespace qv::test
