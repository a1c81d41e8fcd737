/*
 * Starts real programs for tests through posix_spawnp. spawn_child is the shared step: it wires
 * the three given descriptors to the child's standard input, output and error, merges the
 * environment, and applies the working folder, process group and a default SIGPIPE disposition.
 * run_child builds on it to capture output over two pipes, polling until both close or the time
 * limit passes, while a separate thread feeds standard input. It then reaps the child.
 * BackgroundChild::start builds on it to send both output streams to one file and keep the pid
 * until stop(), which asks with SIGTERM before forcing SIGKILL.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, walked directly by merged_environment.
extern char** environ;

namespace qv::test {

namespace {

// Starts from the current environment, removes unset_env, then applies env. Because env comes
// after the removals, unsetting and setting PATH together leaves the new PATH. The map keeps the
// last value for a repeated name, sorts the output by name, and drops entries without '='.
std::vector<std::string> merged_environment(const ChildOptions& options) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos)
            merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& name : options.unset_env)
        merged.erase(name);
    for (const auto& [name, value] : options.env)
        merged[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : merged)
        out.push_back(name + "=" + value);
    return out;
}


}  // namespace

int spawn_child(const std::vector<std::string>& argv, const ChildOptions& options, int in_fd, int out_fd, int err_fd,
          pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 in the child clears close-on-exec on 0, 1 and 2, so the O_CLOEXEC originals vanish at
    // exec while these copies stay.
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (options.working_dir)
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored SIGPIPE is inherited across exec, so it is reset to default for the child.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (options.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's own pid its process group id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<std::string> env_texts = merged_environment(options);
    std::vector<char*> envp;
    // The char pointers point into env_texts and args, which must outlive the posix_spawnp call;
    // args is a copy so data() is writable.
    for (auto& text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args)
        argp.push_back(arg.data());
    argp.push_back(nullptr);
    // posix_spawnp returns an error number instead of setting errno.
    const int rc = ::posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildResult result;
    // in_pipe starts at -1 so the failure path can tell whether a stdin pipe was opened.
    int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;
    int in_fd;
    if (options.stdin_text) {
        if (::pipe2(in_pipe, O_CLOEXEC) != 0)
            return result;
        in_fd = in_pipe[0];
    } else {
        in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    pid_t pid = -1;
    // The parent then closes its copies of the child's ends. Otherwise its own write ends would
    // keep the pipes open and reads would never see end of file.
    const int rc = spawn_child(argv, options, in_fd, out_pipe[1], err_pipe[1], pid);
    ::close(in_fd);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        if (in_pipe[1] >= 0)
            ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // rc is an errno value, so its text becomes the only output.
        result.standard_error = std::strerror(rc);
        return result;
    }
    result.started = true;

    std::thread writer;
    if (options.stdin_text) {
        // Writing on another thread keeps a large input from deadlocking against a child blocked
        // on full output pipes. SIGPIPE is blocked in this thread, so a reader that exits early
        // makes write fail and end the loop instead of killing the test.
        writer = std::thread([fd = in_pipe[1], text = *options.stdin_text] {
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            std::size_t done = 0;
            while (done < text.size()) {
                const auto n = ::write(fd, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }

    // Once the deadline passes, the child is killed and any output not yet read is dropped.
    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.standard_output, &result.standard_error};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // An interrupted poll just goes round the loop again.
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            // A hang-up without data reads 0 and closes that pipe; an interrupted read leaves it
            // open for the next pass.
            const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int status = 0;
    // Reaping is retried on EINTR; after a timeout it collects the killed child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The writer is joined after reaping: once the child is gone its write fails, so the thread
    // cannot block forever.
    if (writer.joinable())
        writer.join();
    // A signal death, including the time-limit kill, gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool BackgroundChild::start(const std::vector<std::string>& argv, const ChildOptions& options,
                            const std::string& output_file) {
    // A running earlier child is stopped first, so a repeated start does not leave it behind.
    stop();
    int in_pipe[2] = {-1, -1};
    int in_fd;
    if (options.stdin_text) {
        if (::pipe2(in_pipe, O_CLOEXEC) != 0)
            return false;
        in_fd = in_pipe[0];
    } else {
        in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // Standard output and error share this one descriptor, opened for append so both streams add
    // to the file.
    const int out_fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_t pid = -1;
    const int rc = spawn_child(argv, options, in_fd, out_fd, out_fd, pid);
    ::close(in_fd);
    ::close(out_fd);
    // The input is written once, without a loop, after a successful spawn; the write end is closed
    // whether or not the spawn succeeded.
    if (in_pipe[1] >= 0) {
        // Small texts only (a password): they fit the pipe's buffer.
        if (rc == 0)
            (void)!::write(in_pipe[1], options.stdin_text->data(), options.stdin_text->size());
        ::close(in_pipe[1]);
    }
    if (rc != 0)
        return false;
    m_pid = pid;
    return true;
}

// SIGTERM, then up to 50 checks 20 ms apart (about one second) before SIGKILL and a blocking wait.
// Resetting m_pid makes later calls, and the destructor, no-ops.
void BackgroundChild::stop() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// The inner scope closes the stream, so the content is written before the mode changes.
void write_file(const std::string& path, const std::string& content, unsigned mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    ::chmod(path.c_str(), mode);
}

// Reads the whole file in binary mode through rdbuf.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace qv::test
