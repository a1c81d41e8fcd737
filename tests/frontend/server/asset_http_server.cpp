// Serves the packed front-end over HTTP/1.1 on 127.0.0.1 through the same
// asset server the window's scheme handler uses, so page tests in a real
// browser see exactly the bytes, content types and policies the window gets.
//   quorvend-asset-server [--port N] [--watch-stdin]
// Port 0 (the default) takes a free port. Prints
// "listening on http://127.0.0.1:<port>" once ready; stops on SIGTERM or
// SIGINT, and with --watch-stdin also when standard input closes (so a
// test runner that dies never leaves it behind).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "frontend/app_context.h"

namespace {

// Set only by the signal handler and read by the accept loop; a signal interrupts poll with EINTR,
// so the flag is seen on the next pass.
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// Loops because send may accept only part of the bytes; MSG_NOSIGNAL turns a peer that has gone
// away into an error instead of a SIGPIPE that would end the process. EINTR retries; any other
// failure or a zero send returns false.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Names the statuses this program and the asset server produce; any other code keeps its number
// but is labelled Internal Server Error.
const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 400: return "Bad Request";
    default: return "Internal Server Error";
    }
}

// One request per connection: reads until the blank line ending the headers or until 64 KiB,
// ignores any request body, and always closes the socket. The request line splits on its first two
// spaces, so "GET /a?x=1 HTTP/1.1" yields method GET and target "/a?x=1", passed on with its
// query.
void serve_connection(int fd, const qv::frontend::AssetServer& assets) {
    std::string request;
    char buffer[8192];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A peer that closes or errors before the headers end is dropped without any response.
        if (got <= 0) {
            ::close(fd);
            return;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const auto line_end = request.find("\r\n");
    const std::string line = request.substr(0, line_end);
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    qv::frontend::AssetResponse response;
    std::string method;
    // A request line lacking two spaces, including one cut short by the size cap, gets 400.
    if (first == std::string::npos || second == std::string::npos) {
        response = {400, {{"Content-Type", "text/plain"}}, "Bad request"};
    } else {
        method = line.substr(0, first);
        const std::string target = line.substr(first + 1, second - first - 1);
        if (method != "GET" && method != "HEAD")
            response = {405, {{"Content-Type", "text/plain"}}, "Method not allowed"};
        else
            response = assets.serve(target);
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // Content-Length is the full body size even for HEAD, which then sends the head alone;
    // no-store and Connection: close follow the asset server's own headers.
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (send_all(fd, head) && method != "HEAD")
        send_all(fd, response.body);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace

// Unknown flags are ignored and "--port" without a value is skipped; a non-numeric port makes
// std::stoi throw, which nothing here catches.
int main(int argc, char** argv) {
    int port = 0;
    bool watch_stdin = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--port" && i + 1 < argc)
            port = std::stoi(argv[++i]);
        else if (flag == "--watch-stdin")
            watch_stdin = true;
    }

    // Builds the same application context the window uses, so its asset server yields the window's
    // bytes, types and policies.
    auto context = qv::frontend::build_app_context();
    if (!context) {
        std::cerr << "quorvend-asset-server: " << context.error().message << "\n";
        return 1;
    }
    const auto assets = context->assets;

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binds the loopback address only, so nothing outside the machine can connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
        std::cerr << "quorvend-asset-server: cannot listen: " << std::strerror(errno) << "\n";
        return 1;
    }
    // With port 0 the system picks the port; getsockname reads it back for the ready line, and
    // std::endl flushes that line so a runner reading standard output sees it at once.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::cout << "listening on http://127.0.0.1:" << ntohs(address.sin_port) << std::endl;

    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    while (!g_stop) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Standard input is polled only with --watch-stdin; the 500 ms timeout bounds how long the
        // loop waits between checks of the stop flag.
        const int ready = ::poll(fds, watch_stdin ? 2 : 1, 500);
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up or readable input triggers a one-byte read: end of input or an error stops the
        // server, while a data byte is consumed and ignored.
        if (watch_stdin && (fds[1].revents & (POLLHUP | POLLIN))) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Each connection runs on its own detached thread, all sharing the one asset server
            // through a const reference.
            if (client >= 0)
                std::thread(serve_connection, client, std::cref(*assets)).detach();
        }
    }
    ::close(listener);
    return 0;
}
