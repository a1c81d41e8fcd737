#pragma once

// Child processes: posix_spawnp with an argument list (never a shell line),
// standard input from /dev/null, both output pipes drained with poll.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace qv::platform {

struct ProcessSpec {
    std::string program;                 // looked up on the host's own PATH
    std::vector<std::string> args;       // without argv[0]; argv[0] is `program`
    std::optional<std::string> working_dir;
    // Added to (or replacing entries of) the host's own environment.
    std::vector<std::pair<std::string, std::string>> env_overrides;
};

struct ExitStatus {
    bool signaled = false;  // ended by a signal
    int code = 0;           // exit code, or the signal number when signaled
};

struct ProcessOutput {
    ExitStatus status;
    std::string standard_output;  // raw bytes
    std::string standard_error;   // raw bytes
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs to completion and captures both streams until both are closed.
    // Fails only when the process cannot be started (message: the OS error).
    virtual Result<ProcessOutput> run(const ProcessSpec& launch) = 0;
    // Starts the process and returns at once; the child is reaped in the
    // background so no zombie is left.
    virtual Status spawn_detached(const ProcessSpec& launch) = 0;
    // As spawn_detached, then waits up to `grace` for the process to end:
    // its exit status when it ended by then, else nothing (it runs on and is
    // reaped in the background).
    virtual Result<std::optional<ExitStatus>> spawn_detached_watched(const ProcessSpec& launch,
                                                                     std::chrono::milliseconds grace) {
        QV_CHECK(spawn_detached(launch));
        (void)grace;
        return std::optional<ExitStatus>{};
    }
};

std::unique_ptr<ProcessRunner> make_posix_process_runner();

}  // namespace qv::platform
