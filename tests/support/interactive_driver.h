#pragma once

// quorvend-invoke kept running while a test talks to it one request at a
// time, so the process-wide sign-in session lives from start_auth_flow to
// handle_oauth_callback, and a later request can use an earlier answer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace qv::test {

class InteractiveDriver {
public:
    explicit InteractiveDriver(const std::vector<std::pair<std::string, std::string>>& env_overrides) {
        int in_pipe[2], out_pipe[2];
        if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
            return;
        // Standard error goes to a file of its own, so a test sees what the
        // driver printed on each stream.
        const int error_fd = ::open(m_error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        test::ChildOptions options;
        options.env = env_overrides;
        if (error_fd < 0 || test::spawn_child({qv::test::build_dir() + "/quorvend-invoke"}, options, in_pipe[0],
                                              out_pipe[1], error_fd, m_pid) != 0)
            m_pid = -1;
        if (error_fd >= 0)
            ::close(error_fd);
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        m_in = in_pipe[1];
        m_out = out_pipe[0];
        ::signal(SIGPIPE, SIG_IGN);
    }

    ~InteractiveDriver() {
        finish();
        if (m_out >= 0)
            ::close(m_out);
    }

    bool started() const { return m_pid > 0; }

    // Sends one request and waits for its answer line ({"id":..,"ok"|"err":..}).
    core::Json call(const std::string& cmd, const core::Json& args = core::Json::object(),
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const core::Json id = m_next_id++;
        core::Json request = core::Json::object();
        request["id"] = id;
        request["cmd"] = cmd;
        request["args"] = args;
        const std::string line = request.dump() + "\n";
        if (::write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::string next;
            if (!read_line(next, deadline))
                return nullptr;
            core::Json parsed;
            try {
                parsed = core::Json::parse(next);
            } catch (const core::Json::exception&) {
                continue;  // not a protocol line (the test looks at lines())
            }
            if (parsed.is_object() && parsed.contains("event")) {
                m_events.push_back(parsed);
                continue;
            }
            if (parsed.is_object() && parsed.value("id", core::Json()) == id)
                return parsed;
        }
    }

    // Closes the driver's input and waits for it to end; returns its status.
    int finish() {
        if (m_in >= 0) {
            ::close(m_in);
            m_in = -1;
        }
        if (m_pid > 0) {
            std::string rest;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (read_line(rest, deadline)) {
            }
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_status;
    }

    // Every line the driver printed so far on standard output.
    const std::vector<std::string>& lines() const { return m_lines; }
    // What it wrote on standard error.
    std::string standard_error() const { return qv::test::read_file(m_error_file); }
    const std::vector<core::Json>& events() const { return m_events; }

private:
    bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                m_lines.push_back(line);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{m_out, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[4096];
            const auto n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    test::TempFolder m_error_folder{"qv-driver-"};
    std::string m_error_file = m_error_folder.path() + "/stderr";
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_status = -1;
    int m_next_id = 1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
    std::vector<core::Json> m_events;
};

}  // namespace qv::test
