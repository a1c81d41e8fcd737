#include "support/invoke_client.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/test_env.h"

extern char** environ;

namespace qv::test {

namespace {

std::vector<std::string> child_environment(const InvokeOptions& options) {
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

void write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const auto n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // the driver closed its input early; what it printed tells why
        }
        done += static_cast<std::size_t>(n);
    }
}

void split_lines(const std::string& text, InvokeRun& run) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        run.raw_lines.push_back(line);
        Json parsed;
        try {
            parsed = Json::parse(line);
        } catch (const Json::exception&) {
            parsed = Json(line);  // kept as text so a test can show it
        }
        if (parsed.is_object() && parsed.contains("event"))
            run.events.push_back(parsed);
        run.lines.push_back(std::move(parsed));
    }
}

}  // namespace

const Json* InvokeRun::answer(const Json& id) const {
    const int index = position(id);
    return index < 0 ? nullptr : &lines[static_cast<std::size_t>(index)];
}

int InvokeRun::position(const Json& id) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Json& line = lines[i];
        if (line.is_object() && line.contains("id") && line.at("id") == id &&
            (line.contains("ok") || line.contains("err")))
            return static_cast<int>(i);
    }
    return -1;
}

std::string InvokeRun::transcript() const {
    std::string out = "exit code " + std::to_string(exit_code) + (timed_out ? " (timed out)" : "") + "\nstdout:\n";
    for (const auto& line : raw_lines)
        out += line + "\n";
    out += "stderr:\n" + standard_error;
    return out;
}

InvokeRun invoke_lines(const std::vector<std::string>& input_lines, const InvokeOptions& options) {
    InvokeRun run;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        run.standard_error = std::string("pipe: ") + std::strerror(errno);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (options.working_dir)
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());

    // A test runner may ignore SIGPIPE; the driver starts with default signals.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const std::string program = options.program.value_or(build_dir() + "/quorvend-invoke");
    std::vector<std::string> env_texts = child_environment(options);
    std::vector<char*> envp;
    for (auto& text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};

    pid_t pid = -1;
    const int spawn_rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawn_rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        run.standard_error = "cannot start " + program + ": " + std::strerror(spawn_rc);
        return run;
    }

    // Write on a thread of its own: the driver answers while it still reads,
    // so writing everything before reading could fill both pipes.
    std::string input;
    for (const auto& line : input_lines)
        input += line + "\n";
    const int input_fd = in_pipe[1];
    std::thread writer([input_fd, input = std::move(input)] {
        // A driver that ends early must not take this process down with SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        write_all(input_fd, input);
        ::close(input_fd);
    });

    std::string out_text;
    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&out_text, &run.standard_error};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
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
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    writer.join();
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    split_lines(out_text, run);
    return run;
}

Json request(const Json& id, const std::string& cmd, const Json& args) {
    Json line = Json::object();
    line["id"] = id;
    line["cmd"] = cmd;
    line["args"] = args;
    return line;
}

InvokeRun invoke_requests(const std::vector<Json>& requests, const InvokeOptions& options) {
    std::vector<std::string> lines;
    lines.reserve(requests.size());
    for (const auto& item : requests)
        lines.push_back(to_json_text(item));
    return invoke_lines(lines, options);
}

InvokeAnswer invoke_one(const std::string& cmd, const Json& args, const EnvOverrides& env) {
    InvokeOptions options;
    options.env = env;
    const InvokeRun run = invoke_requests({request(1, cmd, args)}, options);
    InvokeAnswer answer;
    const Json* line = run.answer(1);
    if (line == nullptr) {
        answer.error = "no answer from quorvend-invoke\n" + run.transcript();
        return answer;
    }
    if (line->contains("ok")) {
        answer.ok = true;
        answer.value = line->at("ok");
    } else {
        answer.error = line->at("err").is_string() ? line->at("err").get<std::string>() : line->at("err").dump();
    }
    return answer;
}

}  // namespace qv::test
