#pragma once

// Starts build/quorvend (or another program) as a real child process with a
// changed environment, its standard output and error in files, and waits for
// it with a time limit. The destructor kills a child still running.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace qv::apptest {

struct ChildOptions {
    std::vector<std::string> args;  // program path first
    std::map<std::string, std::string> set_env;
    std::vector<std::string> unset_env;
    std::string working_dir;  // empty: this process's
    std::string output_dir;   // where stdout/stderr files go (must exist)
};

class Child {
public:
    explicit Child(ChildOptions options) : m_options(std::move(options)) {
        static int counter = 0;
        const std::string stem = m_options.output_dir + "/child" + std::to_string(::getpid()) + "-" +
                                 std::to_string(++counter);
        m_stdout_path = stem + ".out";
        m_stderr_path = stem + ".err";

        std::map<std::string, std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const auto eq = text.find('=');
            if (eq != std::string::npos)
                env[text.substr(0, eq)] = text.substr(eq + 1);
        }
        for (const auto& name : m_options.unset_env)
            env.erase(name);
        for (const auto& [name, value] : m_options.set_env)
            env[name] = value;
        std::vector<std::string> env_text;
        for (const auto& [name, value] : env)
            env_text.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& text : env_text)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& arg : m_options.args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!m_options.working_dir.empty())
            posix_spawn_file_actions_addchdir_np(&actions, m_options.working_dir.c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Its own process group, so a kill reaches anything it started.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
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
    ChildOptions m_options;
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

// A fresh 0700 folder under the test run's folder (or /tmp), removed with
// everything in it when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) {
        const char* base = std::getenv("QV_TEST_RUN_DIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            ::chmod(pattern.c_str(), 0700);
            m_path = pattern;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace qv::apptest
