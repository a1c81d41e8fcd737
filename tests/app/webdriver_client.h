#pragma once

// A WebKitWebDriver on a free loopback port and plain W3C WebDriver calls
// over HTTP (libcurl), enough to drive the real app in automation mode.
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "app_process.h"
#include "core/json.h"

namespace qv::test {

inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

struct HttpAnswer {
    long status = 0;  // 0: no answer
    std::string body;
    core::Json json() const {
        try {
            return core::Json::parse(body);
        } catch (const core::Json::exception&) {
            return core::Json();
        }
    }
};

// `give_up`, when given, is asked while the call waits (about once a second
// or more often): true ends the wait at once, with no answer.
inline HttpAnswer http_call(const std::string& method, const std::string& url, const std::string& body,
                            std::chrono::milliseconds limit, const std::function<bool()>& give_up = {}) {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (give_up) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &give_up);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                         +[](void* check, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                             return (*static_cast<const std::function<bool()>*>(check))() ? 1 : 0;
                         });
    }
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

// How long a session may take to start at the most. A start ends on states:
// the driver answering, the session created, or the driver or the app it
// started ending (WebKitWebDriver retries its connection to the app for as
// long as the app runs, and never answers once the app is gone: a wait on
// the clock alone took an app that ended at start for a slow one). The limit
// only ends a start that hangs: a session starts in under a second on an idle
// machine and in 2 to 4 s at a load average of 40.
inline constexpr std::chrono::milliseconds kSessionStartLimit = std::chrono::minutes(10);

// One WebDriver session on the app started with the automation flag.
class WebDriverSession {
public:
    // `env` is what the driver (and so the app it starts) runs with;
    // `browser_options` are added to the session's webkitgtk:browserOptions
    // (e.g. "certificates").
    WebDriverSession(const std::string& app_binary, std::map<std::string, std::string> env,
                     const std::string& output_dir, const core::Json& browser_options = core::Json::object(),
                     std::chrono::milliseconds start_limit = kSessionStartLimit)
        : m_port(free_loopback_port()),
          m_driver(LaunchOptions{{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(m_port)},
                                 std::move(env),
                                 {},
                                 "",
                                 output_dir}) {
        const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
        const auto deadline = std::chrono::steady_clock::now() + start_limit;
        while (http_call("GET", base + "/status", "", std::chrono::seconds(2)).status != 200) {
            if (m_driver.poll()) {
                m_error = "WebKitWebDriver ended at start: " + m_driver.standard_error();
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                m_error = "WebKitWebDriver did not answer: " + m_driver.standard_error();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        core::Json options = {{"binary", app_binary}, {"args", {"--automation"}}};
        options.update(browser_options);
        core::Json capabilities = {
            {"capabilities", {{"alwaysMatch", {{"browserName", "quorvend"}, {"webkitgtk:browserOptions", options}}}}}};
        const std::string app_name = std::filesystem::path(app_binary).filename().string();
        pid_t app = -1;
        std::string gone;
        const auto started_or_gone = [&] {
            if (m_driver.poll()) {
                gone = "WebKitWebDriver ended";
            } else if (app <= 0) {
                app = child_named(m_driver.pid(), app_name);
            } else if (const char state = process_state(app).first; state == '\0' || state == 'Z' || state == 'X') {
                gone = "the app ended before its session started";
            }
            return !gone.empty();
        };
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto answer = http_call("POST", base + "/session", capabilities.dump(),
                                      std::max(left, std::chrono::milliseconds(1000)), started_or_gone);
        const core::Json reply = answer.json();
        if (answer.status != 200 || !reply.contains("value") || !reply["value"].contains("sessionId")) {
            m_error = "session not created: " + (gone.empty() ? std::string() : gone + ": ") +
                      std::to_string(answer.status) + " " + answer.body + "\n" + m_driver.standard_error();
            return;
        }
        m_session = base + "/session/" + reply["value"]["sessionId"].get<std::string>();
    }

    ~WebDriverSession() {
        end();
        m_driver.kill();
    }

    bool ready() const { return !m_session.empty(); }
    // The driver's process (the app it started is one of its children).
    pid_t driver_pid() const { return m_driver.pid(); }
    // Ends the session as a client does.
    void end() {
        if (!m_session.empty())
            http_call("DELETE", m_session, "", std::chrono::seconds(30));
        m_session.clear();
    }
    const std::string& error() const { return m_error; }
    // The driver's standard error, which the app it started writes into.
    std::string output() const { return m_driver.standard_error(); }
    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
        return m_driver.wait_for_error_text(text, limit);
    }

    // POST/GET on the session; the answer's "value". The limit is one a
    // machine under heavy load keeps (a first navigation there has taken
    // over 30 s); an answer ends the wait at once.
    core::Json call(const std::string& method, const std::string& path, const core::Json& body = core::Json::object(),
                    std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        const auto answer = http_call(method, m_session + path, method == "GET" ? "" : body.dump(), limit);
        const core::Json reply = answer.json();
        if (reply.is_object() && reply.contains("value"))
            return reply["value"];
        return core::Json{{"error", "no answer"}, {"status", answer.status}, {"body", answer.body}};
    }

    // Runs an async script: its last argument is the callback.
    core::Json execute_async(const std::string& script, const core::Json& args = core::Json::array()) {
        return call("POST", "/execute/async", {{"script", script}, {"args", args}});
    }
    core::Json execute(const std::string& script, const core::Json& args = core::Json::array()) {
        return call("POST", "/execute/sync", {{"script", script}, {"args", args}});
    }
    core::Json navigate(const std::string& url) { return call("POST", "/url", {{"url", url}}); }

private:
    int m_port;
    Child m_driver;
    std::string m_session;
    std::string m_error;
};

}  // namespace qv::test
