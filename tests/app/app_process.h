#pragma once

// Starts build/quorvend (or another program) as a real child process with a
// changed environment, its standard output and error in files, and waits for
// it with a time limit. The destructor kills a child still running.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace qv::test {

struct LaunchOptions {
    std::vector<std::string> args;  // program path first
    std::map<std::string, std::string> set_env;
    std::vector<std::string> unset_env;
    std::string working_dir;  // empty: this process's
    std::string output_dir;   // where stdout/stderr files go (must exist)
};

class Child {
public:
    explicit Child(LaunchOptions options) : m_options(std::move(options)) {
        static int counter = 0;
        const std::string stem = m_options.output_dir + "/child" + std::to_string(::getpid()) + "-" +
                                 std::to_string(++counter);
        m_stdout_path = stem + ".out";
        m_stderr_path = stem + ".err";

        ChildOptions spawn;
        spawn.env.assign(m_options.set_env.begin(), m_options.set_env.end());
        spawn.unset_env = m_options.unset_env;
        if (!m_options.working_dir.empty())
            spawn.working_dir = m_options.working_dir;
        // Its own process group, so a kill reaches anything it started.
        spawn.own_process_group = true;
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(m_stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(m_stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || out < 0 || err < 0 || spawn_child(m_options.args, spawn, in, out, err, m_pid) != 0)
            m_pid = -1;
        for (const int fd : {in, out, err})
            if (fd >= 0)
                ::close(fd);
    }

    ~Child() { kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The exit status, or nothing while it runs (signals read as 128 + n).
    std::optional<int> poll() {
        if (m_status)
            return m_status;
        if (m_pid <= 0)
            return -1;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
    }

    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!poll()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_status;
    }

    void kill() {
        if (m_pid > 0 && !poll()) {
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            wait(std::chrono::seconds(10));
        }
    }

    std::string standard_output() const { return read_file(m_stdout_path); }
    std::string standard_error() const { return read_file(m_stderr_path); }

    // Waits until standard error holds `text`.
    bool wait_for_error_text(const std::string& text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (standard_error().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || poll())
                return standard_error().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    LaunchOptions m_options;
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_stdout_path;
    std::string m_stderr_path;
};

// A process's state letter and parent from /proc ('\0' when it is gone).
inline std::pair<char, pid_t> process_state(pid_t pid) {
    const std::string stat = Child::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size())
        return {'\0', 0};
    std::istringstream rest(stat.substr(close + 2));
    char state = '\0';
    long parent = 0;
    rest >> state >> parent;
    return {state, static_cast<pid_t>(parent)};
}

// The child of `parent` whose command name is `name`, or -1.
inline pid_t child_named(pid_t parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid_text = entry.path().filename().string();
        if (pid_text.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
        if (process_state(pid).second != parent)
            continue;
        std::string comm = Child::read_file("/proc/" + pid_text + "/comm");
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm == name.substr(0, 15))
            return pid;
    }
    return -1;
}

// True when the process (not ours to reap) has ended within `limit`.
inline bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const char state = process_state(pid).first;
        if (state == '\0' || state == 'Z' || state == 'X')
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace qv::test
