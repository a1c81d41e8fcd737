#include "capture/python_runner.h"

#include <gtest/gtest.h>

#include "capture/capture_fixtures.h"
#include "support/case_name.h"
#include "support/invoke_client.h"
#include "support/temp_folder.h"

namespace qv::capture {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::write_file;

const char* const kAdvice =
    "\n\nPlease ensure Python 3.11 is installed. On macOS, run: python3 --version or python3.11 --version";

struct Wrapper {
    int exit_code = 0;
    std::string standard_error;
    bool killed = false;  // ends itself with SIGKILL instead of exiting
};

// Stand-in interpreters are shell scripts on a PATH of their own: each
// prints how it was started (only shell built-ins, since the PATH holds
// nothing else), logs its run, then ends as told. The driver runs from
// app/, so its capture scripts folder is app/functional; the stand-ins never
// read the scripts, which only need to be there.
class PythonRunner : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin());
        fs::create_directories(home());
        fs::create_directories(scripts());
        m_driver = test::copy_invoke_driver(m_root.path(), "app");
    }
    fs::path bin() const { return m_root / "bin"; }
    fs::path home() const { return m_root / "home"; }
    fs::path log() const { return m_root / "runs.log"; }
    fs::path scripts() const { return m_root / "app" / "functional"; }

    // A script file in the capture scripts folder; its path as text.
    std::string script(const std::string& name) const {
        write_file(scripts() / name, "print('never read')\n");
        return (scripts() / name).string();
    }

    void interpreter(const std::string& name, const Wrapper& wrapper) const {
        std::string text = "#!/bin/sh\n"
                           "printf '%s\\n' '" + name + "' >> '" + log().string() + "'\n"
                           "printf 'program=%s\\n' '" + name + "'\n"
                           "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                           "printf 'cwd=%s\\n' \"$(pwd)\"\n";
        for (const char* variable : {"PYTHONIOENCODING", "PYTHONUTF8", "BROWSER", "CHROME_USER_DATA_DIR",
                                     "EDGE_USER_DATA_DIR", "PLAYWRIGHT_USER_DATA_DIR"})
            text += std::string("printf '") + variable + "=%s\\n' \"${" + variable + "-<unset>}\"\n";
        if (!wrapper.standard_error.empty())
            text += "printf '%s' '" + wrapper.standard_error + "' >&2\n";
        text += wrapper.killed ? "kill -9 $$\n" : "exit " + std::to_string(wrapper.exit_code) + "\n";
        write_file(bin() / name, text, test::kExecutable);
    }

    test::InvokeAnswer launch(const std::string& script_path, const std::vector<std::string>& args) const {
        test::InvokeOptions options;
        options.env = {{"PATH", bin().string()}, {"HOME", home().string()}, {"PYTHONIOENCODING", "latin-1"}};
        options.env.insert(options.env.end(), m_extra_env.begin(), m_extra_env.end());
        options.unset_env = {"BROWSER", "CHROME_USER_DATA_DIR", "EDGE_USER_DATA_DIR", "PLAYWRIGHT_USER_DATA_DIR",
                             "PYTHONUTF8"};
        options.working_dir = m_root.path();
        options.program = m_driver.string();
        const auto run = test::invoke_requests(
            {test::request(1, "launch_python_playwright", {{"scriptPath", script_path}, {"args", args}})}, options);
        test::InvokeAnswer answer;
        const core::Json* line = run.answer(1);
        if (line == nullptr) {
            answer.error = "no answer: " + run.transcript();
        } else if (line->contains("ok")) {
            answer.ok = true;
            answer.value = line->at("ok");
        } else {
            answer.error = line->at("err").get<std::string>();
        }
        return answer;
    }

    // What a stand-in prints for one run.
    static std::string report(const std::string& program, const std::vector<std::string>& args,
                              const fs::path& cwd, const std::vector<std::string>& profile_env = {}) {
        std::string out = "program=" + program + "\n";
        for (const auto& arg : args)
            out += "arg=" + arg + "\n";
        out += "cwd=" + cwd.string() + "\nPYTHONIOENCODING=utf-8\nPYTHONUTF8=1\n";
        const std::vector<std::string> names = {"BROWSER", "CHROME_USER_DATA_DIR", "EDGE_USER_DATA_DIR",
                                                "PLAYWRIGHT_USER_DATA_DIR"};
        for (std::size_t i = 0; i < names.size(); ++i)
            out += names[i] + "=" + (i < profile_env.size() ? profile_env[i] : "<unset>") + "\n";
        return out;
    }

    std::string runs() const { return test::read_file(log()); }

    TempFolder m_root;
    fs::path m_driver;
    std::vector<std::pair<std::string, std::string>> m_extra_env;
};

TEST_F(PythonRunner, FallsBackToPython311WhenPyIsMissing) {
    interpreter("python3.11", {});
    interpreter("python", {});
    const std::string run = script("run_chrome.py");
    const auto answer = launch(run, {"--flag", "a value"});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, report("python3.11", {run, "--flag", "a value"}, scripts()));
    EXPECT_EQ(runs(), "python3.11\n");
}

TEST_F(PythonRunner, PrefersPyWithItsVersionArgument) {
    interpreter("py", {});
    interpreter("python3.11", {});
    const std::string run = script("run.py");
    const auto answer = launch(run, {});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, report("py", {"-3.11", run}, scripts()));
}

TEST_F(PythonRunner, AppendsStandardErrorOfASuccessfulRun) {
    interpreter("python", {0, "warning: something", false});
    const std::string run = script("run.py");
    const auto answer = launch(run, {});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, report("python", {run}, scripts()) + "\nwarning: something");
}

TEST_F(PythonRunner, RunsTheScriptAgainUnderEachLaterInterpreter) {
    interpreter("py", {2, "py failed", false});
    interpreter("python3.11", {1, "first failure", false});
    interpreter("python", {1, "boom", false});
    const auto answer = launch(script("run.py"), {});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, std::string("Failed to execute Python script. Last error: python : Exit code 1. boom") +
                                kAdvice);
    EXPECT_EQ(runs(), "py\npython3.11\npython\n");
}

TEST_F(PythonRunner, CountsASignalAsExitCodeMinusOne) {
    interpreter("python", {0, "killed", true});
    const auto answer = launch(script("run.py"), {});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error,
              std::string("Failed to execute Python script. Last error: python : Exit code -1. killed") + kAdvice);
}

TEST_F(PythonRunner, ReportsInterpretersThatCannotStart) {
    const auto answer = launch(script("run.py"), {});
    ASSERT_FALSE(answer.ok);
    const std::string prefix = "Failed to execute Python script. Last error: python : Failed to execute - ";
    EXPECT_TRUE(answer.error.starts_with(prefix)) << answer.error;
    EXPECT_TRUE(answer.error.ends_with(kAdvice)) << answer.error;
    EXPECT_GT(answer.error.size(), prefix.size() + std::string(kAdvice).size());
}

// The host's ceiling ends a run that never ends; the next interpreter does
// not wait it out again. Long output is kept up to the bound on success and
// quoted by its start in the final error.
TEST_F(PythonRunner, ARunThatNeverEndsIsStoppedAtTheCeilingAndNotTriedAgain) {
    write_file(bin() / "python3.11",
               "#!/bin/sh\nprintf 'python3.11\\n' >> '" + log().string() + "'\necho started\n"
               "printf 'still going' >&2\nexec /bin/sleep 1000\n",
               test::kExecutable);
    interpreter("python", {});
    m_extra_env = {{"QUORVEND_SCRIPT_MAX_SECONDS", "1.5"}};
    const auto answer = launch(script("run.py"), {});
    ASSERT_FALSE(answer.ok);
    // "still going" is there unless a loaded machine stopped the stand-in before it printed it.
    const std::string stopped = "Failed to execute Python script. Last error: python3.11 : the script ran longer "
                                "than 1.5 s and was stopped (QUORVEND_SCRIPT_MAX_SECONDS sets that limit). ";
    EXPECT_TRUE(answer.error == stopped + "still going" || answer.error == stopped) << answer.error;
    EXPECT_EQ(runs(), "python3.11\n");
}

TEST_F(PythonRunner, LongOutputIsKeptUpToTheBoundAndQuotedByItsStartInAnError) {
    const std::string twenty_mib = std::to_string(20 * 1024 * 1024);
    write_file(bin() / "python3.11",
               "#!/bin/sh\n/usr/bin/head -c " + twenty_mib + " /dev/zero | /usr/bin/tr '\\0' o >&2\nexit 1\n",
               test::kExecutable);
    write_file(bin() / "python",
               "#!/bin/sh\n/usr/bin/head -c " + twenty_mib + " /dev/zero | /usr/bin/tr '\\0' o\nprintf 'warn' >&2\n",
               test::kExecutable);
    const auto answer = launch(script("run.py"), {});
    ASSERT_TRUE(answer.ok) << answer.error.substr(0, 300);
    const std::string note = "\n[the script wrote 20971520 bytes here; the host keeps only the first 16 MiB]";
    EXPECT_TRUE(answer.value == std::string(16 * 1024 * 1024, 'o') + note + "\nwarn");

    // Now the last interpreter fails too, with 20 MiB on its standard error.
    fs::copy_file(bin() / "python3.11", bin() / "python", fs::copy_options::overwrite_existing);
    const auto failed = launch(script("run.py"), {});
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Failed to execute Python script. Last error: python : Exit code 1. " +
                                std::string(4096, 'o') + "\xE2\x80\xA6 (20971520 bytes)" + kAdvice);
}

// The interpreter gets the resolved path and runs in the script's folder,
// however the caller wrote the path (relative to the host's working folder,
// through a link to the folder, with "." components).
TEST_F(PythonRunner, RunsTheScriptByItsResolvedPathInItsFolder) {
    interpreter("python", {});
    const std::string run = script("run.py");
    fs::create_directory_symlink(scripts(), m_root / "link-to-scripts");
    for (const std::string& written : {std::string("app/functional/run.py"), std::string("./app//functional/./run.py"),
                                      (m_root / "link-to-scripts" / "run.py").string()}) {
        SCOPED_TRACE(written);
        const auto answer = launch(written, {});
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(answer.value, report("python", {run}, scripts()));
    }
}

// The script path and each argument reach the interpreter whole, or no
// interpreter starts.
TEST_F(PythonRunner, AnArgumentOrPathWithANulStartsNoInterpreter) {
    interpreter("python", {});
    const auto answer = launch(script("run.py"), {"--url", std::string("http://127.0.0.1:1\0@example.com/", 32)});
    EXPECT_EQ(answer.error, "Invalid argument 2: contains null bytes");
    EXPECT_EQ(launch(script("run.py") + std::string("\0.txt", 5), {}).error, "Invalid path: contains null bytes");
    EXPECT_FALSE(fs::exists(log()));
}

struct RefusedScript {
    const char* name;
    const char* path;   // "@" stands for the temporary root
    const char* error;  // "@" likewise; "~" for the resolved scripts folder
};

void PrintTo(const RefusedScript& c, std::ostream* os) { *os << c.name; }

class PythonRunnerRefusals : public PythonRunner, public ::testing::WithParamInterface<RefusedScript> {
protected:
    static std::string filled(std::string text, const std::string& root, const std::string& folder) {
        for (auto at = text.find_first_of("@~"); at != std::string::npos; at = text.find_first_of("@~", at)) {
            const std::string& with = text[at] == '@' ? root : folder;
            text.replace(at, 1, with);
            at += with.size();
        }
        return text;
    }
};

// Only the app's own capture scripts run: whatever else the caller names,
// no interpreter starts.
TEST_P(PythonRunnerRefusals, NoInterpreterStarts) {
    const RefusedScript& c = GetParam();
    interpreter("py", {});
    interpreter("python3.11", {});
    interpreter("python", {});
    script("ours.py");
    write_file(m_root / "elsewhere" / "theirs.py", "print('theirs')\n");
    fs::create_symlink(m_root / "elsewhere" / "theirs.py", scripts() / "link-out.py");
    fs::create_directories(scripts() / "screenshots");
    write_file(scripts() / "screenshots" / "shot.png", "not a script\n");
    fs::create_directories(scripts() / "sub.py");
    const std::string root = m_root.path();
    const auto answer = launch(filled(c.path, root, scripts().string()), {});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, filled(c.error, root, scripts().string()));
    EXPECT_FALSE(fs::exists(log()));
}

#define OUTSIDE "Only the capture scripts in ~ can run: the script lies outside that folder"
INSTANTIATE_TEST_SUITE_P(
    Table, PythonRunnerRefusals,
    ::testing::Values(
        RefusedScript{"TheStandardLibrary", "/usr/lib/python3.11/timeit.py", OUTSIDE},
        RefusedScript{"AFileElsewhere", "@/elsewhere/theirs.py", OUTSIDE},
        RefusedScript{"ALinkInTheFolderToAFileElsewhere", "@/app/functional/link-out.py", OUTSIDE},
        RefusedScript{"TheFolderItself", "@/app/functional", OUTSIDE},
        RefusedScript{"TheFolderWithATrailingSlash", "@/app/functional/", OUTSIDE},
        RefusedScript{"AScreenshot", "@/app/functional/screenshots/shot.png",
                      "Only the capture scripts in ~ can run: the script lies in the screenshots folder"},
        RefusedScript{"AFolderInside", "@/app/functional/sub.py",
                      "Only the capture scripts in ~ can run: the script is not a regular file"},
        RefusedScript{"AMissingScript", "@/app/functional/missing.py",
                      "Failed to find the script: No such file or directory (os error 2)"},
        RefusedScript{"ABareNameNotInTheWorkingFolder", "ours.py",
                      "Failed to find the script: No such file or directory (os error 2)"},
        RefusedScript{"ATraversal", "@/app/functional/../functional/ours.py", "Path traversal not allowed"},
        RefusedScript{"TheEmptyText", "", "Failed to get script directory"},
        RefusedScript{"TheRoot", "/", "Failed to get script directory"}),
    test::CaseName());
#undef OUTSIDE

struct ProfileCase {
    const char* name;
    const char* script;            // in the capture scripts folder
    std::vector<std::string> args;
    bool chrome_folder;            // ~/.config/google-chrome exists
    bool edge_folder;              // ~/.config/microsoft-edge exists
    const char* expected_browser;  // nullptr: no folder handed over
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class PythonRunnerProfiles : public PythonRunner, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(PythonRunnerProfiles, HandsOverTheBrowsersProfileFolder) {
    const ProfileCase& c = GetParam();
    const fs::path chrome = home() / ".config" / "google-chrome";
    const fs::path edge = home() / ".config" / "microsoft-edge";
    if (c.chrome_folder)
        fs::create_directories(chrome);
    if (c.edge_folder)
        fs::create_directories(edge);
    interpreter("python", {});
    const std::string run = script(c.script);
    const auto answer = launch(run, c.args);
    ASSERT_TRUE(answer.ok) << answer.error;

    std::vector<std::string> args = {run};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env;
    if (c.expected_browser != nullptr) {
        const bool is_edge = std::string(c.expected_browser) == "edge";
        const std::string folder = (is_edge ? edge : chrome).string();
        args.push_back("--user-data-dir");
        args.push_back(folder);
        env = {c.expected_browser, is_edge ? "<unset>" : folder, is_edge ? folder : "<unset>", folder};
    }
    EXPECT_EQ(answer.value, report("python", args, scripts(), env));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PythonRunnerProfiles,
    ::testing::Values(
        ProfileCase{"ChromeScript", "capture_chrome.py", {}, true, true, "chrome"},
        ProfileCase{"EdgeScript", "capture_edge.py", {"--x"}, true, true, "edge"},
        ProfileCase{"UpperCaseEdge", "EDGE.PY", {}, true, true, "edge"},
        ProfileCase{"KnowledgeCountsAsEdge", "knowledge.py", {}, true, true, "edge"},
        ProfileCase{"EdgeFolderMissing", "capture_edge.py", {}, true, false, nullptr},
        ProfileCase{"ChromeFolderMissing", "capture_chrome.py", {}, false, true, nullptr},
        ProfileCase{"CallerChoseAFolder", "capture_chrome.py", {"--user-data-dir", "/mine"}, true, true, nullptr},
        ProfileCase{"JoinedOptionDoesNotCount", "capture_chrome.py", {"--user-data-dir=/mine"}, true, true,
                    "chrome"}),
    test::CaseName());

TEST(ScriptFolder, IsTheFolderPartAsWritten) {
    EXPECT_EQ(script_folder_of("/a/b/run.py"), std::optional<std::string>("/a/b"));
    EXPECT_EQ(script_folder_of("a/run.py"), std::optional<std::string>("a"));
    EXPECT_EQ(script_folder_of("/run.py"), std::optional<std::string>("/"));
    EXPECT_EQ(script_folder_of("run.py"), std::optional<std::string>(""));
    EXPECT_EQ(script_folder_of("a//run.py"), std::optional<std::string>("a"));
    EXPECT_EQ(script_folder_of(""), std::nullopt);
    EXPECT_EQ(script_folder_of("/"), std::nullopt);
}

}  // namespace
}  // namespace qv::capture
