// Child processes through posix_spawnp: an argument list (never a shell
// line), standard input from /dev/null, the working folder and environment
// overrides applied by the spawn itself, and both output pipes drained with
// poll so a child that fills one pipe while we wait on the other cannot
// stall.
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/environment.h"
#include "platform/files/file_descriptor.h"

extern char** environ;

namespace qv::platform {

namespace {

struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

Result<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec at creation: another thread spawning at the same moment
    // must not inherit our ends.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return make_error(std::strerror(errno));
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// The host's environment with the overrides applied: a name given again
// replaces the inherited entry, new names are added at the end.
std::vector<std::string> merged_environment(const ProcessSpec& launch) {
    std::vector<std::string> out;
    std::vector<bool> used(launch.env_overrides.size(), false);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text(*entry);
        const auto eq = text.find('=');
        const std::string_view name = std::string_view(text).substr(0, eq);
        bool replaced = false;
        for (std::size_t i = 0; i < launch.env_overrides.size(); ++i) {
            if (launch.env_overrides[i].first == name) {
                if (!used[i])
                    out.push_back(launch.env_overrides[i].first + "=" + launch.env_overrides[i].second);
                used[i] = true;
                replaced = true;
            }
        }
        if (!replaced)
            out.push_back(std::move(text));
    }
    for (std::size_t i = 0; i < launch.env_overrides.size(); ++i) {
        if (used[i])
            continue;
        // A name given twice: the last value counts.
        bool later = false;
        for (std::size_t j = i + 1; j < launch.env_overrides.size(); ++j)
            later = later || launch.env_overrides[j].first == launch.env_overrides[i].first;
        if (!later)
            out.push_back(launch.env_overrides[i].first + "=" + launch.env_overrides[i].second);
    }
    return out;
}

// The system reads every text of a launch up to its first NUL, so a text
// holding one would start the child with less than the caller passed (a
// different URL, a shorter path). Such a launch is refused whole.
Status check_no_nul(const ProcessSpec& launch) {
    const auto holds_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    const char* const tail = " holds a NUL character (the system would end the text there)";
    if (holds_nul(launch.program))
        return make_error(std::string("the program name") + tail);
    for (std::size_t i = 0; i < launch.args.size(); ++i) {
        if (holds_nul(launch.args[i]))
            return make_error("argument " + std::to_string(i + 1) + tail);
    }
    if (launch.working_dir && holds_nul(*launch.working_dir))
        return make_error(std::string("the working folder") + tail);
    for (const auto& [name, value] : launch.env_overrides) {
        if (holds_nul(name) || holds_nul(value))
            return make_error(std::string("an environment entry") + tail);
    }
    return Ok{};
}

// Spawns with the three standard descriptors given. Signal dispositions and
// the signal mask start from the defaults: the host ignores SIGPIPE and its
// worker threads may block signals, and neither must leak into the child.
Result<pid_t> spawn(const ProcessSpec& launch, int stdin_fd, int stdout_fd, int stderr_fd) {
    if (launch.program.empty())
        return make_error("No program given");
    QV_CHECK(check_no_nul(launch));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    if (launch.working_dir)
        posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all_signals, no_signals;
    sigfillset(&all_signals);
    sigdelset(&all_signals, SIGKILL);
    sigdelset(&all_signals, SIGSTOP);
    sigemptyset(&no_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_texts;
    argv_texts.reserve(launch.args.size() + 1);
    argv_texts.push_back(launch.program);
    argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& text : argv_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_texts = merged_environment(launch);
    std::vector<char*> envp;
    for (auto& text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, launch.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return make_error(std::strerror(rc));
    return pid;
}

ExitStatus exit_status_of(int status) {
    if (WIFSIGNALED(status))
        return ExitStatus{true, WTERMSIG(status)};
    return ExitStatus{false, WEXITSTATUS(status)};
}

ExitStatus wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return ExitStatus{false, -1};
    }
    return exit_status_of(status);
}

using Clock = std::chrono::steady_clock;

// One output pipe of a run: the first bytes kept, the rest only counted.
struct StreamSink {
    FileDescriptor pipe;
    std::string* kept;
    std::uint64_t* written;

    bool open() const { return pipe.valid(); }
    // Reads what is there; closes the pipe at its end or on an error.
    void drain(char* buffer, std::size_t size, std::size_t bound) {
        const auto n = ::read(pipe.get(), buffer, size);
        if (n > 0) {
            const auto count = static_cast<std::size_t>(n);
            *written += count;
            if (kept->size() < bound)
                kept->append(buffer, std::min(count, bound - kept->size()));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            pipe.reset();
        }
    }
};

int poll_timeout(Clock::time_point now, Clock::time_point until) {
    if (until <= now)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<long long>(left, 60 * 1000));
}

class PosixProcessRunner final : public ProcessRunner {
public:
    explicit PosixProcessRunner(RunLimits limits) : m_limits(limits) {}

    Result<ProcessOutput> run(const ProcessSpec& launch) override {
        FileDescriptor null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (null_input.get() < 0)
            return make_error(std::strerror(errno));
        QV_TRY(Pipe out_pipe, make_pipe());
        QV_TRY(Pipe err_pipe, make_pipe());
        QV_TRY(const pid_t pid, spawn(launch, null_input.get(), out_pipe.write_end.get(), err_pipe.write_end.get()));
        const auto started = Clock::now();
        // Our copies of the write ends go, so end of file arrives when the
        // child (and anything it left holding them) has closed its own.
        out_pipe.write_end.reset();
        err_pipe.write_end.reset();
        null_input.reset();

        ProcessOutput output;
        StreamSink sinks[2] = {{std::move(out_pipe.read_end), &output.standard_output, &output.standard_output_bytes},
                               {std::move(err_pipe.read_end), &output.standard_error, &output.standard_error_bytes}};
        // The child's end is one more descriptor to wait on. Without one (an
        // old kernel) the loop looks for the end between short waits.
        // (The system call itself: this C library's header for it lacks C linkage.)
        FileDescriptor child(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        std::optional<ExitStatus> ended;
        Clock::time_point streams_until{};
        const Clock::time_point ceiling_at = started + m_limits.ceiling;
        std::optional<Clock::time_point> terminated_at;
        bool killed = false;
        std::vector<char> buffer(65536);

        for (;;) {
            const auto now = Clock::now();
            if (!ended) {
                int status = 0;
                if (const pid_t reaped = ::waitpid(pid, &status, WNOHANG); reaped == pid) {
                    ended = exit_status_of(status);
                    streams_until = now + m_limits.stream_grace;
                } else if (now >= ceiling_at && !terminated_at) {
                    output.stopped_at_ceiling = m_limits.ceiling;
                    ::kill(pid, SIGTERM);
                    terminated_at = now;
                } else if (terminated_at && !killed && now >= *terminated_at + m_limits.stream_grace) {
                    ::kill(pid, SIGKILL);
                    killed = true;
                }
            }
            if (ended && (!sinks[0].open() && !sinks[1].open()))
                break;
            if (ended && now >= streams_until)
                break;  // a process the child left still holds a stream

            Clock::time_point wake = ended ? streams_until
                                           : terminated_at ? (killed ? now + std::chrono::seconds(1)
                                                                     : *terminated_at + m_limits.stream_grace)
                                                           : ceiling_at;
            if (!ended && !child.valid())
                wake = std::min(wake, now + std::chrono::milliseconds(50));
            pollfd fds[3];
            nfds_t count = 0;
            int slot[2] = {-1, -1};
            for (int i = 0; i < 2; ++i) {
                if (sinks[i].open()) {
                    slot[i] = static_cast<int>(count);
                    fds[count++] = {sinks[i].pipe.get(), POLLIN, 0};
                }
            }
            if (!ended && child.valid())
                fds[count++] = {child.get(), POLLIN, 0};
            if (::poll(fds, count, poll_timeout(now, wake)) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                if (slot[i] >= 0 && fds[slot[i]].revents != 0)
                    sinks[i].drain(buffer.data(), buffer.size(), m_limits.max_stream_bytes);
            }
        }
        // Closing the read ends here ends the wait of a process that still
        // holds a stream: its next write fails.
        sinks[0].pipe.reset();
        sinks[1].pipe.reset();
        if (!ended)
            ended = wait_for(pid);
        output.status = *ended;
        return output;
    }

    Status spawn_detached(const ProcessSpec& launch) override {
        // Nobody reads a detached program's output; it must not write into
        // the host's own streams either.
        FileDescriptor null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        FileDescriptor null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (null_input.get() < 0 || null_output.get() < 0)
            return make_error(std::strerror(errno));
        QV_TRY(const pid_t pid, spawn(launch, null_input.get(), null_output.get(), null_output.get()));
        std::thread([pid] { (void)wait_for(pid); }).detach();
        return Ok{};
    }

    Result<std::optional<ExitStatus>> spawn_detached_watched(const ProcessSpec& launch,
                                                             std::chrono::milliseconds grace) override {
        FileDescriptor null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        FileDescriptor null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (null_input.get() < 0 || null_output.get() < 0)
            return make_error(std::strerror(errno));
        QV_TRY(const pid_t pid, spawn(launch, null_input.get(), null_output.get(), null_output.get()));
        // The reaper outlives this call when the process runs on.
        struct Watch {
            std::mutex mutex;
            std::condition_variable ended;
            std::optional<ExitStatus> status;
        };
        auto watch = std::make_shared<Watch>();
        std::thread([pid, watch] {
            const ExitStatus status = wait_for(pid);
            const std::lock_guard lock(watch->mutex);
            watch->status = status;
            watch->ended.notify_all();
        }).detach();
        std::unique_lock lock(watch->mutex);
        watch->ended.wait_for(lock, grace, [&] { return watch->status.has_value(); });
        return watch->status;
    }

private:
    RunLimits m_limits;
};

}  // namespace

RunLimits read_run_limits(const Environment& environment) {
    RunLimits limits;
    if (const auto value = environment.get("QUORVEND_SCRIPT_MAX_SECONDS")) {
        double seconds = 0;
        const char* const end = value->data() + value->size();
        const auto [stop, error] = std::from_chars(value->data(), end, seconds);
        // A week at most: beyond that the sum with the start time could overflow.
        if (error == std::errc() && stop == end && seconds > 0 && seconds <= 7 * 24 * 3600.0)
            limits.ceiling = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0 + 0.5));
    }
    return limits;
}

std::unique_ptr<ProcessRunner> make_posix_process_runner(RunLimits limits) {
    return std::make_unique<PosixProcessRunner>(limits);
}

std::unique_ptr<ProcessRunner> make_posix_process_runner() {
    return make_posix_process_runner(read_run_limits(ProcessEnvironment()));
}

}  // namespace qv::platform
