// The posix_spawn runner with real child processes: small sh scripts that
// write to both streams, exit with codes, end by a signal, read the working
// folder and environment.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace qv::platform {
namespace {

class ProcessRunnerTest : public testing::Test {
protected:
    ProcessOutput run_ok(ProcessSpec launch) {
        auto result = m_runner->run(launch);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        return result.ok() ? std::move(result).value() : ProcessOutput{};
    }

    static ProcessSpec sh(const std::string& script, std::vector<std::string> extra = {}) {
        ProcessSpec launch;
        launch.program = "sh";
        launch.args = {"-c", script, "sh"};
        launch.args.insert(launch.args.end(), extra.begin(), extra.end());
        return launch;
    }

    std::unique_ptr<ProcessRunner> m_runner = make_posix_process_runner();
};

TEST_F(ProcessRunnerTest, CapturesBothStreamsApart) {
    const auto output = run_ok(sh("printf 'to out\\n'; printf 'to err\\n' >&2; printf 'more out'"));
    EXPECT_EQ(output.standard_output, "to out\nmore out");
    EXPECT_EQ(output.standard_error, "to err\n");
    EXPECT_FALSE(output.status.signaled);
    EXPECT_EQ(output.status.code, 0);
}

TEST_F(ProcessRunnerTest, LargeOutputOnBothStreamsDoesNotStall) {
    // Each stream far beyond a pipe's buffer, written alternately: a runner
    // that drained one stream before the other would hang here.
    const auto output = run_ok(sh("i=0; while [ $i -lt 2000 ]; do "
                                  "printf '%0500d\\n' $i; printf '%0500d\\n' $i >&2; i=$((i+1)); done"));
    EXPECT_EQ(output.standard_output.size(), 2000u * 501u);
    EXPECT_EQ(output.standard_error.size(), 2000u * 501u);
}

TEST_F(ProcessRunnerTest, ExitCodesAndSignals) {
    struct Case {
        const char* script;
        bool signaled;
        int code;
    };
    for (const Case& c : {Case{"exit 0", false, 0}, Case{"exit 3", false, 3}, Case{"exit 255", false, 255},
                          Case{"kill -TERM $$", true, SIGTERM}, Case{"kill -KILL $$", true, SIGKILL}}) {
        SCOPED_TRACE(c.script);
        const auto output = run_ok(sh(c.script));
        EXPECT_EQ(output.status.signaled, c.signaled);
        EXPECT_EQ(output.status.code, c.code);
    }
}

TEST_F(ProcessRunnerTest, ChildStartsWithDefaultSignalsEvenWhenTheHostIgnoresSigpipe) {
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    // `yes` into a reader that leaves: with SIGPIPE inherited as ignored it
    // would spin on write errors instead of ending by the signal.
    const auto output = run_ok(sh("yes | head -c 10 >/dev/null; echo done"));
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(output.standard_output, "done\n");
    const auto status_line = run_ok(sh("grep '^SigIgn' /proc/self/status"));
    const auto mask = std::stoull(status_line.standard_output.substr(std::string("SigIgn:\t").size()), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << status_line.standard_output;
}

TEST_F(ProcessRunnerTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    test::TempFolder dir("qv-proc-args");
    const std::string marker = dir.path() + "/created";
    ProcessSpec launch;
    launch.program = "printf";
    launch.args = {"[%s]\\n", "two words", "$(touch " + marker + ")", "semi;colon", "", "'quoted'", "*"};
    launch.working_dir = dir.path();
    const auto output = run_ok(launch);
    EXPECT_EQ(output.standard_output,
              "[two words]\n[$(touch " + marker + ")]\n[semi;colon]\n[]\n['quoted']\n[*]\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessRunnerTest, StandardInputIsEmpty) {
    ProcessSpec launch;
    launch.program = "cat";
    const auto output = run_ok(launch);
    EXPECT_EQ(output.standard_output, "");
    EXPECT_EQ(output.status.code, 0);
}

TEST_F(ProcessRunnerTest, OutputBytesArePassedOnRaw) {
    const auto output = run_ok(sh("printf '\\377\\000\\303'"));
    EXPECT_EQ(output.standard_output, std::string("\xff\0\xc3", 3));
}

TEST_F(ProcessRunnerTest, RunsInTheWorkingFolder) {
    test::TempFolder dir("qv-proc-cwd");
    auto launch = sh("pwd -P");
    launch.working_dir = dir.path();
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(dir.path().c_str(), resolved), nullptr);
    EXPECT_EQ(run_ok(launch).standard_output, std::string(resolved) + "\n");
}

TEST_F(ProcessRunnerTest, MissingWorkingFolderIsAStartFailure) {
    auto launch = sh("echo ran");
    launch.working_dir = "/nonexistent/qv-folder";
    auto result = m_runner->run(launch);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "No such file or directory");
}

TEST_F(ProcessRunnerTest, EnvironmentOverridesAreMergedIntoTheHostsOwn) {
    ::setenv("QV_PROCESS_TEST_INHERITED", "from host", 1);
    ::setenv("QV_PROCESS_TEST_REPLACED", "old", 1);
    auto launch = sh("printf '%s|%s|%s|' \"$QV_PROCESS_TEST_INHERITED\" \"$QV_PROCESS_TEST_REPLACED\" "
                   "\"$QV_PROCESS_TEST_NEW\"; env | grep -c '^QV_PROCESS_TEST_REPLACED='");
    launch.env_overrides = {{"QV_PROCESS_TEST_REPLACED", "new"}, {"QV_PROCESS_TEST_NEW", "utf-8 \u00e9"}};
    EXPECT_EQ(run_ok(launch).standard_output, "from host|new|utf-8 \u00e9|1\n");
    ::unsetenv("QV_PROCESS_TEST_INHERITED");
    ::unsetenv("QV_PROCESS_TEST_REPLACED");
}

TEST_F(ProcessRunnerTest, ProgramIsLookedUpOnTheHostsPath) {
    test::TempFolder dir("qv-proc-path");
    test::write_file(dir.path() + "/qv-found-on-path", "#!/bin/sh\necho found \"$@\"\n", 0755);
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (dir.path() + ":" + old_path).c_str(), 1);
    ProcessSpec launch;
    launch.program = "qv-found-on-path";
    launch.args = {"x"};
    auto result = m_runner->run(launch);
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->standard_output, "found x\n");
}

TEST_F(ProcessRunnerTest, MissingProgramIsAStartFailure) {
    for (const std::string program : {"qv-no-such-program", "/nonexistent/qv-program", ""}) {
        SCOPED_TRACE(program);
        ProcessSpec launch;
        launch.program = program;
        auto result = m_runner->run(launch);
        ASSERT_FALSE(result.ok());
        EXPECT_FALSE(result.error().message.empty());
    }
    ProcessSpec launch;
    launch.program = "qv-no-such-program";
    EXPECT_EQ(m_runner->run(launch).error().message, "No such file or directory");
}

// A NUL in any text of a launch would start the child with the text cut
// there: no child starts, whichever text holds it, run or detached.
TEST_F(ProcessRunnerTest, ALaunchWithANulInAnyTextStartsNothing) {
    test::TempFolder folder("qv-process-nul");
    const std::string marker = folder.path() + "/started";
    const std::string nul("\0", 1);
    struct Case {
        const char* name;
        void (*spoil)(ProcessSpec&, const std::string& nul);
        const char* error;
    };
    const Case cases[] = {
        {"program", [](ProcessSpec& l, const std::string& n) { l.program += n + "x"; },
         "the program name holds a NUL character (the system would end the text there)"},
        {"argument", [](ProcessSpec& l, const std::string& n) { l.args.push_back("http://a.test:1" + n + "@b.test/"); },
         "argument 5 holds a NUL character (the system would end the text there)"},
        {"working folder", [](ProcessSpec& l, const std::string& n) { l.working_dir = "/tmp" + n + "/x"; },
         "the working folder holds a NUL character (the system would end the text there)"},
        {"environment value", [](ProcessSpec& l, const std::string& n) { l.env_overrides = {{"QV_X", "a" + n + "b"}}; },
         "an environment entry holds a NUL character (the system would end the text there)"},
        {"environment name", [](ProcessSpec& l, const std::string& n) { l.env_overrides = {{"QV" + n + "X", "a"}}; },
         "an environment entry holds a NUL character (the system would end the text there)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessSpec launch = sh("touch \"$1\"", {marker});
        c.spoil(launch, nul);
        const auto ran = m_runner->run(launch);
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.error().message, c.error);
        const auto detached = m_runner->spawn_detached(launch);
        ASSERT_FALSE(detached.ok());
        EXPECT_EQ(detached.error().message, c.error);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessRunnerTest, ConcurrentRunsKeepTheirOwnOutput) {
    std::vector<std::thread> threads;
    std::vector<std::string> outputs(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            auto result = m_runner->run(sh("sleep 0.1; printf %s \"$1\"", {"run-" + std::to_string(t)}));
            outputs[t] = result.ok() ? result->standard_output : "failed";
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(outputs[t], "run-" + std::to_string(t));
}

bool is_gone_or_reaped(pid_t pid) {
    // A child that nobody waited for stays as a zombie ("Z") in /proc.
    const std::string status = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    return status.empty();
}

TEST_F(ProcessRunnerTest, DetachedProgramReturnsAtOnceAndIsReaped) {
    test::TempFolder dir("qv-proc-detached");
    const std::string pid_file = dir.path() + "/pid";
    const std::string go_file = dir.path() + "/go";
    const std::string done_file = dir.path() + "/done";
    // The child lingers until the test lets it go (at most a minute), so "at
    // once" means before it ended, whatever the machine's load.
    auto launch = sh("echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; i=0; "
                     "while [ ! -e \"$2\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; "
                     "echo out; echo err >&2; touch \"$3\"",
                     {pid_file, go_file, done_file});
    ASSERT_TRUE(m_runner->spawn_detached(launch).ok());
    EXPECT_FALSE(std::filesystem::exists(done_file)) << "spawn_detached waited for the program";

    const auto wait_until = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    pid_t pid = 0;
    wait_until([&] { return (pid = static_cast<pid_t>(std::atoi(test::read_file(pid_file).c_str()))) > 0; });
    ASSERT_GT(pid, 0);
    test::write_file(go_file, "");
    const bool reaped = wait_until([&] { return is_gone_or_reaped(pid); });
    EXPECT_TRUE(reaped) << "the detached child was left as a zombie";
}

TEST_F(ProcessRunnerTest, DetachedMissingProgramIsAFailure) {
    ProcessSpec launch;
    launch.program = "qv-no-such-program";
    auto status = m_runner->spawn_detached(launch);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "No such file or directory");
}

}  // namespace
}  // namespace qv::platform
