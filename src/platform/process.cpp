// Child processes through posix_spawnp: an argument list (never a shell
// line), standard input from /dev/null, the working folder and environment
// overrides applied by the spawn itself, and both output pipes drained with
// poll so a child that fills one pipe while we wait on the other cannot
// stall.
#include "platform/process.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qv::platform {

namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

Result<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec at creation: another thread spawning at the same moment
    // must not inherit our ends.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return make_error(std::strerror(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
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

ExitStatus wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return ExitStatus{false, -1};
    }
    if (WIFSIGNALED(status))
        return ExitStatus{true, WTERMSIG(status)};
    return ExitStatus{false, WEXITSTATUS(status)};
}

class PosixProcessRunner final : public ProcessRunner {
public:
    Result<ProcessOutput> run(const ProcessSpec& launch) override {
        Fd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (null_input.get() < 0)
            return make_error(std::strerror(errno));
        QV_TRY(Pipe out_pipe, make_pipe());
        QV_TRY(Pipe err_pipe, make_pipe());
        QV_TRY(const pid_t pid, spawn(launch, null_input.get(), out_pipe.write_end.get(), err_pipe.write_end.get()));
        // Our copies of the write ends go, so end of file arrives when the
        // child (and anything it left holding them) has closed its own.
        out_pipe.write_end.reset();
        err_pipe.write_end.reset();
        null_input.reset();

        ProcessOutput output;
        pollfd fds[2] = {{out_pipe.read_end.get(), POLLIN, 0}, {err_pipe.read_end.get(), POLLIN, 0}};
        std::string* sinks[2] = {&output.standard_output, &output.standard_error};
        int open_count = 2;
        char buffer[65536];
        while (open_count > 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    fds[i].fd = -1;  // closed with its Fd below
                    --open_count;
                }
            }
        }
        output.status = wait_for(pid);
        return output;
    }

    Status spawn_detached(const ProcessSpec& launch) override {
        // Nobody reads a detached program's output; it must not write into
        // the host's own streams either.
        Fd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        Fd null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (null_input.get() < 0 || null_output.get() < 0)
            return make_error(std::strerror(errno));
        QV_TRY(const pid_t pid, spawn(launch, null_input.get(), null_output.get(), null_output.get()));
        std::thread([pid] { (void)wait_for(pid); }).detach();
        return Ok{};
    }

    Result<std::optional<ExitStatus>> spawn_detached_watched(const ProcessSpec& launch,
                                                             std::chrono::milliseconds grace) override {
        Fd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        Fd null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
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
};

}  // namespace

std::unique_ptr<ProcessRunner> make_posix_process_runner() { return std::make_unique<PosixProcessRunner>(); }

}  // namespace qv::platform
