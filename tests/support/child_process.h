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
    bool own_process_group = false;  // so a kill of the group reaches what it started
};

struct ChildResult {
    bool started = false;
    int exit_code = -1;   // -1 when ended by a signal or killed at the time limit
    bool timed_out = false;
    std::string standard_output;
    std::string standard_error;
};

// Starts argv (argv[0] looked up on PATH) with the three descriptors as its
// standard input, output and error, and the options' environment, working
// folder and process group (time_limit and stdin_text are run_child's).
// Answers 0 and sets `pid`, or the error number.
int spawn_child(const std::vector<std::string>& argv, const ChildOptions& options, int in_fd, int out_fd, int err_fd,
                pid_t& pid);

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

// Writes a whole file (and its folders); `mode` as for chmod.
void write_file(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string read_file(const std::string& path);

}  // namespace qv::test
