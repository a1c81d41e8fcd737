#pragma once

// Child processes: posix_spawnp with an argument list (never a shell line),
// standard input from /dev/null, both output pipes drained with poll.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace qv::platform {

class Environment;

// The host's bounds on one run. The programs it runs (the capture and
// automation scripts) bound their own work; these are the last resort for
// one that does not end, or prints without end.
struct RunLimits {
    // Bytes kept of each output stream; the rest is read and dropped, so the
    // child never stalls on a full pipe.
    std::size_t max_stream_bytes = 16 * 1024 * 1024;
    // How long the child may run. Then it gets SIGTERM, and SIGKILL after
    // `stream_grace` more.
    std::chrono::milliseconds ceiling = std::chrono::hours(1);
    // Once the child has ended, how long its streams are still read: what it
    // wrote last, and whatever a process it left running (holding the
    // streams) still writes. Then they are closed.
    std::chrono::milliseconds stream_grace = std::chrono::seconds(2);
};

// The default limits, with the ceiling taken from QUORVEND_SCRIPT_MAX_SECONDS
// when that is a positive number of seconds (decimals allowed).
RunLimits read_run_limits(const Environment& environment);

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
    std::string standard_output;  // raw bytes, at most RunLimits::max_stream_bytes
    std::string standard_error;   // raw bytes, at most RunLimits::max_stream_bytes
    // What the child wrote to each stream in all, kept or not.
    std::uint64_t standard_output_bytes = 0;
    std::uint64_t standard_error_bytes = 0;
    // Set when the host ended the child at the ceiling: that ceiling (the
    // status then tells the signal).
    std::optional<std::chrono::milliseconds> stopped_at_ceiling;

    bool standard_output_cut() const { return standard_output_bytes > standard_output.size(); }
    bool standard_error_cut() const { return standard_error_bytes > standard_error.size(); }
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs to completion within the runner's limits: waits for the child's
    // end (or ends it at the ceiling), reads both streams until they close
    // or the grace after the end has passed, and keeps the first bytes of
    // each. Fails only when the process cannot be started (message: the OS
    // error).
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

std::unique_ptr<ProcessRunner> make_posix_process_runner(RunLimits limits);
// With the limits of the host's own environment (read_run_limits).
std::unique_ptr<ProcessRunner> make_posix_process_runner();

}  // namespace qv::platform
