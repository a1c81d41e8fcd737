#pragma once

// Small fixtures of the capture suites: a temporary folder tree, files and
// links in it, a copied executable layout, and a page server on a loopback
// address the capture URL rule admits.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace qv::test {

namespace fs = std::filesystem;

inline const unsigned kExecutable = 0755;

inline void write_file(const fs::path& path, const std::string& content, unsigned mode = 0644) {
    test::write_file(path.string(), content, mode);
}

inline std::string read_file(const fs::path& path) { return test::read_file(path.string()); }

// build/quorvend-invoke at `relative_folder` below `root`. The running
// executable's path is read from /proc/self/exe, which resolves symbolic
// links, so another executable folder needs a hard link (the name it was
// started by counts) or, on another file system, a copy.
inline fs::path copy_invoke_driver(const fs::path& root, const fs::path& relative_folder) {
    const fs::path folder = root / relative_folder;
    fs::create_directories(folder);
    const fs::path target = folder / "quorvend-invoke";
    const fs::path source = fs::path(build_dir()) / "quorvend-invoke";
    std::error_code not_linked;
    fs::create_hard_link(source, target, not_linked);
    if (!not_linked)
        return target;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return target;
}

// The path after "Screenshot saved: " on its own line, as the page finds it.
inline std::string saved_path(const std::string& output) {
    const std::string marker = "Screenshot saved: ";
    const auto at = output.find(marker);
    if (at == std::string::npos)
        return {};
    const auto end = output.find('\n', at);
    return output.substr(at + marker.size(), end == std::string::npos ? std::string::npos : end - at - marker.size());
}

// Width and height from a PNG file's IHDR chunk; {0, 0} when the file is no PNG.
struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline PngSize png_size(const fs::path& path) {
    const std::string bytes = read_file(path);
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {};
    const auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {be32(16), be32(20)};
}

// A plain HTTP/1.1 server that answers every request with one HTML page, or
// (held) takes connections and never answers. It listens on 127.0.0.2
// (loopback, and not one of the hosts the capture rule refuses) on a free port.
class PageServer {
public:
    enum class Mode { Answer, Hold };

    explicit PageServer(std::string html, Mode mode = Mode::Answer, const char* address = "127.0.0.2")
        : m_html(std::move(html)), m_mode(mode) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = 0;
        ::inet_pton(AF_INET, address, &bound.sin_addr);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
            ::listen(m_listener, 16) != 0)
            throw std::runtime_error(std::string("page server: ") + std::strerror(errno));
        socklen_t length = sizeof bound;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length);
        m_url = std::string("http://") + address + ":" + std::to_string(ntohs(bound.sin_port)) + "/";
        m_thread = std::thread([this] { serve(); });
    }
    ~PageServer() {
        m_stopping = true;
        m_thread.join();
        for (const int held : m_held)
            ::close(held);
        ::close(m_listener);
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    const std::string& url() const { return m_url; }
    int requests() const { return m_requests; }

private:
    void serve() {
        while (!m_stopping) {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            if (m_mode == Mode::Hold) {
                ++m_requests;
                m_held.push_back(connection);
                continue;
            }
            answer(connection);
            ::close(connection);
        }
    }

    void answer(int connection) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd ready{connection, POLLIN, 0};
            if (::poll(&ready, 1, 5000) <= 0)
                return;
            const auto n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        ++m_requests;
        const bool favicon = request.starts_with("GET /favicon.ico");
        const std::string body = favicon ? std::string() : m_html;
        const std::string reply = std::string(favicon ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                                  "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        std::size_t done = 0;
        while (done < reply.size()) {
            const auto n = ::send(connection, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    std::string m_html;
    Mode m_mode;
    std::vector<int> m_held;  // connections of the Hold mode, closed at the end
    std::string m_url;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

}  // namespace qv::test
