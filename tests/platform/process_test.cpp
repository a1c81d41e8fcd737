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

#include "platform/environment.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace qv::platform {
namespace {

class ProcessRunnerTest : public testing::Test {
protected:
    // A failed run is recorded as a non-fatal failure and gives back an empty ProcessOutput, so
    // the test goes on to its checks.
    ProcessOutput run_ok(ProcessSpec launch) {
        auto result = m_runner->run(launch);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        return result.ok() ? std::move(result).value() : ProcessOutput{};
    }

    // Runs the script with sh -c and passes "sh" as $0, so the extra arguments reach the script as
    // $1, $2 and so on.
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
    // Each line is 500 zero-padded digits plus a newline, so 2000 lines make 1,002,000 bytes on
    // each stream.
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
        // For a child ended by a signal, code holds the signal number, not an exit code.
        EXPECT_EQ(output.status.code, c.code);
    }
}

TEST_F(ProcessRunnerTest, ChildStartsWithDefaultSignalsEvenWhenTheHostIgnoresSigpipe) {
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The host ignores SIGPIPE only for this run; the previous handler is put back once it is
    // over.
    sigaction(SIGPIPE, &ignore, &previous);
    // `yes` into a reader that leaves: with SIGPIPE inherited as ignored it
    // would spin on write errors instead of ending by the signal.
    const auto output = run_ok(sh("yes | head -c 10 >/dev/null; echo done"));
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(output.standard_output, "done\n");
    const auto status_line = run_ok(sh("grep '^SigIgn' /proc/self/status"));
    // The SigIgn line of grep's own /proc/self/status holds the ignored-signal mask in hex after
    // "SigIgn:\t"; grep inherits its signal settings from the shell the runner started.
    const auto mask = std::stoull(status_line.standard_output.substr(std::string("SigIgn:\t").size()), nullptr, 16);
    // Signal n is bit n-1 of the mask, so SIGPIPE (13 on Linux) is bit 12, the value 0x1000.
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << status_line.standard_output;
}

TEST_F(ProcessRunnerTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    test::TempFolder dir("qv-proc-args");
    const std::string marker = dir.path() + "/created";
    ProcessSpec launch;
    launch.program = "printf";
    // printf applies its format once per argument, giving one bracketed line for each; the empty
    // argument gives "[]".
    launch.args = {"[%s]\\n", "two words", "$(touch " + marker + ")", "semi;colon", "", "'quoted'", "*"};
    launch.working_dir = dir.path();
    const auto output = run_ok(launch);
    EXPECT_EQ(output.standard_output,
              "[two words]\n[$(touch " + marker + ")]\n[semi;colon]\n[]\n['quoted']\n[*]\n");
    // The marker would exist only if a shell had run the $(touch ...) text.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessRunnerTest, StandardInputIsEmpty) {
    ProcessSpec launch;
    launch.program = "cat";
    // cat with no arguments ends at once only if its standard input is already at end of file.
    const auto output = run_ok(launch);
    EXPECT_EQ(output.standard_output, "");
    EXPECT_EQ(output.status.code, 0);
}

TEST_F(ProcessRunnerTest, OutputBytesArePassedOnRaw) {
    const auto output = run_ok(sh("printf '\\377\\000\\303'"));
    // The NUL and the bytes that are not valid UTF-8 come through, and the length of 3 includes
    // the NUL.
    EXPECT_EQ(output.standard_output, std::string("\xff\0\xc3", 3));
}

TEST_F(ProcessRunnerTest, RunsInTheWorkingFolder) {
    test::TempFolder dir("qv-proc-cwd");
    auto launch = sh("pwd -P");
    launch.working_dir = dir.path();
    char resolved[PATH_MAX];
    // pwd -P prints the path with symbolic links resolved, so the folder's own path is resolved
    // the same way before comparing.
    ASSERT_NE(::realpath(dir.path().c_str(), resolved), nullptr);
    EXPECT_EQ(run_ok(launch).standard_output, std::string(resolved) + "\n");
}

TEST_F(ProcessRunnerTest, MissingWorkingFolderIsAStartFailure) {
    auto launch = sh("echo ran");
    launch.working_dir = "/nonexistent/qv-folder";
    auto result = m_runner->run(launch);
    ASSERT_FALSE(result.ok());
    // The error is the system's text for ENOENT, and the script never runs.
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
    // A bare name not on PATH, a missing absolute path and an empty name must each fail with some
    // message.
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
        // spoil puts the NUL into one part of the launch.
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
        // The script would create the marker if it ran, so the marker's absence at the end shows
        // no child started.
        ProcessSpec launch = sh("touch \"$1\"", {marker});
        c.spoil(launch, nul);
        const auto ran = m_runner->run(launch);
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.error().message, c.error);
        const auto detached = m_runner->spawn_detached(launch);
        ASSERT_FALSE(detached.ok());
        EXPECT_EQ(detached.error().message, c.error);
    }
    // Waits so that a detached child, had one started, would have had time to create the marker.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessRunnerTest, ConcurrentRunsKeepTheirOwnOutput) {
    std::vector<std::thread> threads;
    std::vector<std::string> outputs(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // The sleep makes the eight runs overlap, so outputs mixed between runs would show up.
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
    // A zombie still has a stat file, so only a process that is gone or fully reaped reads as
    // empty.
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

    // Polls every 10 ms for up to 60 s, then checks once more so the last state decides.
    const auto wait_until = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    pid_t pid = 0;
    // Re-reads the pid file until it holds a positive number.
    wait_until([&] { return (pid = static_cast<pid_t>(std::atoi(test::read_file(pid_file).c_str()))) > 0; });
    ASSERT_GT(pid, 0);
    test::write_file(go_file, "");
    // The runner must reap the detached child once it exits after the go file appears; the test
    // never waits for it itself.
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

// The bounds of a run, with real children that never end, leave a process
// holding their streams, or print more than is kept.
class BoundedRun : public ProcessRunnerTest {
protected:
    // By default the ceiling is one hour and each stream keeps up to 1 MiB.
    static RunLimits limits(std::chrono::milliseconds ceiling = std::chrono::hours(1), std::size_t bound = 1 << 20) {
        RunLimits out;
        out.ceiling = ceiling;
        out.max_stream_bytes = bound;
        return out;
    }
    // The pid a script wrote into `file`, once it is there.
    static pid_t pid_in(const std::string& file) {
        // Polls up to 500 times at 10 ms, about 5 s, and returns 0 if the file never holds a
        // positive pid.
        for (int i = 0; i < 500; ++i) {
            if (const auto pid = static_cast<pid_t>(std::atoi(test::read_file(file).c_str())); pid > 0)
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    test::TempFolder m_dir{"qv-proc-bounds"};
};

TEST_F(BoundedRun, AChildThatNeverEndsIsStoppedAtTheCeiling) {
    struct Case {
        const char* name;
        const char* script;
        int signal;  // how it ends once it has printed its first line
    };
    // One that dies of SIGTERM, and one that ignores it and gets SIGKILL
    // after the grace.
    for (const Case& c : {Case{"sleeps", "echo started; echo waiting >&2; exec sleep 1000", SIGTERM},
                          Case{"ignores SIGTERM", "trap '' TERM; echo started; while :; do sleep 0.1; done", SIGKILL}}) {
        SCOPED_TRACE(c.name);
        // The ceiling is 1500 ms, with a 500 ms grace after SIGTERM before SIGKILL.
        RunLimits bounds = limits(std::chrono::milliseconds(1500));
        bounds.stream_grace = std::chrono::milliseconds(500);
        const auto started = std::chrono::steady_clock::now();
        auto result = make_posix_process_runner(bounds)->run(sh(c.script));
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
        // stopped_at_ceiling reports the ceiling that ended the run.
        EXPECT_EQ(result->stopped_at_ceiling, std::optional<std::chrono::milliseconds>(1500));
        EXPECT_TRUE(result->status.signaled);
        // A loaded machine may reach the ceiling before the shell has run a
        // line; once it has printed, its trap (set before) is in place.
        const bool printed = result->standard_output == "started\n";
        EXPECT_TRUE(printed || result->standard_output.empty()) << result->standard_output;
        // A shell that had not printed yet had not set its trap either, so SIGTERM ends it in both
        // cases.
        EXPECT_EQ(result->status.code, printed ? c.signal : SIGTERM);
    }
}

TEST_F(BoundedRun, AChildThatEndsWhileItsOwnChildHoldsTheStreamsIsAnswered) {
    // The left process keeps both streams open for 1000 s; the run answers
    // once the grace after its parent's end is over, with everything the
    // parent wrote and its exit status.
    const std::string pid_file = m_dir.path() + "/left";
    auto result = make_posix_process_runner(limits())->run(
        sh("echo before; sleep 1000 & echo $! > \"$1\"; echo after >&2; exit 3", {pid_file}));
    // run has already returned here while the background sleep still runs; the test kills it so it
    // does not stay behind.
    const pid_t left = pid_in(pid_file);
    ASSERT_GT(left, 0);
    ::kill(left, SIGKILL);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(result->stopped_at_ceiling);
    EXPECT_FALSE(result->status.signaled);
    EXPECT_EQ(result->status.code, 3);
    EXPECT_EQ(result->standard_output, "before\n");
    EXPECT_EQ(result->standard_error, "after\n");
}

TEST_F(BoundedRun, KeepsTheFirstBytesOfEachStreamAndCountsTheRest) {
    struct Case {
        const char* name;
        std::uint64_t out_bytes;
        std::uint64_t err_bytes;
    };
    const std::size_t bound = 1 << 20;
    // The cases: both streams far over 1 MiB, stdout exactly 1 MiB, and stdout one byte over.
    for (const Case& c : {Case{"both over", 5u << 20, 3u << 20}, Case{"exactly the bound", bound, 10},
                          Case{"one byte over", bound + 1, 0}}) {
        SCOPED_TRACE(c.name);
        // head -c from /dev/zero on both streams at once, so a runner that
        // stopped reading a full stream would stall the child.
        auto result = make_posix_process_runner(limits(std::chrono::hours(1), bound))
                          ->run(sh("head -c \"$1\" /dev/zero | tr '\\0' o & head -c \"$2\" /dev/zero | tr '\\0' e >&2; "
                                   "wait; echo done >&2",
                                   {std::to_string(c.out_bytes), std::to_string(c.err_bytes)}));
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->status.code, 0);
        EXPECT_EQ(result->standard_output_bytes, c.out_bytes);
        // The closing "done\n" adds 5 bytes to stderr. For "exactly the bound", stdout keeps all
        // 1,048,576 bytes and is not cut, while stderr totals 15.
        EXPECT_EQ(result->standard_error_bytes, c.err_bytes + 5);
        EXPECT_EQ(result->standard_output, std::string(std::min<std::uint64_t>(c.out_bytes, bound), 'o'));
        // A stream counts as cut only when its total is larger than the bound, not when it is
        // equal.
        EXPECT_EQ(result->standard_output_cut(), c.out_bytes > bound);
        EXPECT_EQ(result->standard_error.size(), std::min<std::uint64_t>(c.err_bytes + 5, bound));
        EXPECT_EQ(result->standard_error_cut(), c.err_bytes + 5 > bound);
    }
}

// An environment that knows only QUORVEND_SCRIPT_MAX_SECONDS, set to the value given, and has no
// executable path.
class Variables final : public Environment {
public:
    explicit Variables(std::optional<std::string> ceiling) : m_ceiling(std::move(ceiling)) {}
    std::optional<std::string> get(std::string_view name) const override {
        return name == "QUORVEND_SCRIPT_MAX_SECONDS" ? m_ceiling : std::nullopt;
    }
    Result<std::string> executable_path() const override { return make_error("none"); }

private:
    std::optional<std::string> m_ceiling;
};

TEST(RunLimitsSetting, TheCeilingComesFromItsVariable) {
    const auto one_hour = std::chrono::milliseconds(3600 * 1000);
    struct Case {
        std::optional<std::string> value;
        std::chrono::milliseconds ceiling;
    };
    // Positive numbers of seconds are taken, fractions too, so "0.5" gives 500 ms and "86400"
    // gives 24 h. Zero, a negative value, an empty value, words, a unit suffix, "1e9" and "nan"
    // all fall back to one hour.
    for (const Case& c : {Case{std::nullopt, one_hour}, Case{"2", std::chrono::milliseconds(2000)},
                          Case{"0.5", std::chrono::milliseconds(500)}, Case{"86400", std::chrono::hours(24)},
                          Case{"0", one_hour}, Case{"-3", one_hour}, Case{"", one_hour}, Case{"ten", one_hour},
                          Case{"2s", one_hour}, Case{"1e9", one_hour}, Case{"nan", one_hour}}) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        const RunLimits limits = read_run_limits(Variables(c.value));
        EXPECT_EQ(limits.ceiling, c.ceiling);
        // The stream bound is 16 MiB, whatever the variable holds.
        EXPECT_EQ(limits.max_stream_bytes, 16u * 1024 * 1024);
    }
}

}  // namespace
}  // namespace qv::platform
