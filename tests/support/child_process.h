#pragma once

// Small helpers for tests that start real programs: run one to completion
// with its output captured, or keep one running in the background (a private
// bus, a keyring daemon) and stop it at the end.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qv::test {

struct ChildOptions {
    std::vector<std::pair<std::string, std::string>> env;  // on top of this process's environment
    std::vector<std::string> unset_env;
    std::optional<std::string> stdin_text;  // nothing: standard input is /dev/null
    std::optional<std::string> working_dir;
    std::chrono::milliseconds time_limit = std::chrono::seconds(60);
};

struct ChildResult {
    bool started = false;
    int exit_code = -1;   // -1 when ended by a signal or killed at the time limit
    bool timed_out = false;
    std::string standard_output;
    std::string standard_error;
};

// argv[0] is looked up on PATH.
ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

// A program left running until stop() or destruction (SIGTERM, then SIGKILL).
// Its output goes to the given file, or /dev/null.
class BackgroundChild {
public:
    BackgroundChild() = default;
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;
    ~BackgroundChild() { stop(); }

    // False when the program could not be started.
    bool start(const std::vector<std::string>& argv, const ChildOptions& options = {},
               const std::string& output_file = "/dev/null");
    void stop();
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qv-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Writes a whole file (and its folders); `mode` as for chmod.
void write_file(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string read_file(const std::string& path);

}  // namespace qv::test
