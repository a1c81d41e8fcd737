#include "capture/python_runner.h"

#include <gtest/gtest.h>

#include "capture/capture_fixtures.h"
#include "support/case_name.h"
#include "support/invoke_client.h"

namespace qv::capture {
namespace {

namespace fs = std::filesystem;
using test::capture::TempFolder;
using test::capture::write_file;

const char* const kAdvice =
    "\n\nPlease ensure Python 3.11 is installed. On macOS, run: python3 --version or python3.11 --version";

struct Wrapper {
    int exit_code = 0;
    std::string standard_error;
    bool killed = false;  // ends itself with SIGKILL instead of exiting
};

// Stand-in interpreters are shell scripts on a PATH of their own: each
// prints how it was started (only shell built-ins, since the PATH holds
// nothing else), logs its run, then ends as told.
class PythonRunner : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin());
        fs::create_directories(home());
        fs::create_directories(m_root / "scripts");
    }
    fs::path bin() const { return m_root / "bin"; }
    fs::path home() const { return m_root / "home"; }
    fs::path log() const { return m_root / "runs.log"; }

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
        write_file(bin() / name, text, test::capture::kExecutable);
    }

    test::InvokeAnswer launch(const std::string& script_path, const std::vector<std::string>& args) const {
        test::InvokeOptions options;
        options.env = {{"PATH", bin().string()}, {"HOME", home().string()}, {"PYTHONIOENCODING", "latin-1"}};
        options.unset_env = {"BROWSER", "CHROME_USER_DATA_DIR", "EDGE_USER_DATA_DIR", "PLAYWRIGHT_USER_DATA_DIR",
                             "PYTHONUTF8"};
        options.working_dir = m_root.path().string();
        const auto run = test::invoke_requests(
            {test::request(1, "launch_python_playwright", {{"scriptPath", script_path}, {"args", args}})}, options);
        test::InvokeAnswer answer;
        const Json* line = run.answer(1);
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

    std::string runs() const { return test::capture::read_file(log()); }

    TempFolder m_root;
};

TEST_F(PythonRunner, FallsBackToPython311WhenPyIsMissing) {
    interpreter("python3.11", {});
    interpreter("python", {});
    const std::string script = (m_root / "scripts" / "run_chrome.py").string();
    const auto answer = launch(script, {"--flag", "a value"});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, report("python3.11", {script, "--flag", "a value"}, m_root / "scripts"));
    EXPECT_EQ(runs(), "python3.11\n");
}

TEST_F(PythonRunner, PrefersPyWithItsVersionArgument) {
    interpreter("py", {});
    interpreter("python3.11", {});
    const std::string script = (m_root / "scripts" / "run.py").string();
    const auto answer = launch(script, {});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, report("py", {"-3.11", script}, m_root / "scripts"));
}

TEST_F(PythonRunner, AppendsStandardErrorOfASuccessfulRun) {
    interpreter("python", {0, "warning: something", false});
    const std::string script = (m_root / "scripts" / "run.py").string();
    const auto answer = launch(script, {});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, report("python", {script}, m_root / "scripts") + "\nwarning: something");
}

TEST_F(PythonRunner, RunsTheScriptAgainUnderEachLaterInterpreter) {
    interpreter("py", {2, "py failed", false});
    interpreter("python3.11", {1, "first failure", false});
    interpreter("python", {1, "boom", false});
    const auto answer = launch((m_root / "scripts" / "run.py").string(), {});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, std::string("Failed to execute Python script. Last error: python : Exit code 1. boom") +
                                kAdvice);
    EXPECT_EQ(runs(), "py\npython3.11\npython\n");
}

TEST_F(PythonRunner, CountsASignalAsExitCodeMinusOne) {
    interpreter("python", {0, "killed", true});
    const auto answer = launch((m_root / "scripts" / "run.py").string(), {});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error,
              std::string("Failed to execute Python script. Last error: python : Exit code -1. killed") + kAdvice);
}

TEST_F(PythonRunner, ReportsInterpretersThatCannotStart) {
    const auto answer = launch((m_root / "scripts" / "run.py").string(), {});
    ASSERT_FALSE(answer.ok);
    const std::string prefix = "Failed to execute Python script. Last error: python : Failed to execute - ";
    EXPECT_TRUE(answer.error.starts_with(prefix)) << answer.error;
    EXPECT_TRUE(answer.error.ends_with(kAdvice)) << answer.error;
    EXPECT_GT(answer.error.size(), prefix.size() + std::string(kAdvice).size());
}

TEST_F(PythonRunner, RunsARelativeScriptInItsFolderAsWritten) {
    interpreter("python", {});
    const auto answer = launch("scripts/run.py", {});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, report("python", {"scripts/run.py"}, m_root / "scripts"));
}

TEST_F(PythonRunner, CannotStartABareFileNameWithoutAFolder) {
    interpreter("py", {});
    interpreter("python3.11", {});
    interpreter("python", {});
    const auto answer = launch("run.py", {});
    ASSERT_FALSE(answer.ok);
    EXPECT_TRUE(answer.error.starts_with("Failed to execute Python script. Last error: python : Failed to execute - "))
        << answer.error;
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(PythonRunner, RefusesBadScriptPaths) {
    interpreter("python", {});
    EXPECT_EQ(launch("/tmp/../etc/run.py", {}).error, "Path traversal not allowed");
    EXPECT_EQ(launch("", {}).error, "Failed to get script directory");
    EXPECT_EQ(launch("/", {}).error, "Failed to get script directory");
    EXPECT_FALSE(fs::exists(log()));
}

struct ProfileCase {
    const char* name;
    const char* script;            // below the scripts folder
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
    const std::string script = (m_root / "scripts" / c.script).string();
    const auto answer = launch(script, c.args);
    ASSERT_TRUE(answer.ok) << answer.error;

    std::vector<std::string> args = {script};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env;
    if (c.expected_browser != nullptr) {
        const bool is_edge = std::string(c.expected_browser) == "edge";
        const std::string folder = (is_edge ? edge : chrome).string();
        args.push_back("--user-data-dir");
        args.push_back(folder);
        env = {c.expected_browser, is_edge ? "<unset>" : folder, is_edge ? folder : "<unset>", folder};
    }
    EXPECT_EQ(answer.value, report("python", args, m_root / "scripts", env));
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
