#include "capture/page_capture.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <gtest/gtest.h>

#include "capture/capture_fixtures.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/case_name.h"
#include "support/invoke_client.h"
#include "support/temp_folder.h"

namespace qv::capture {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::write_file;

// A stand-in capture script: reports what it was started with as JSON.
const char* const kReportingScript = R"(import json, os, sys
sys.stdout.write(json.dumps({
    "argv": sys.argv,
    "cwd": os.getcwd(),
    "encoding": os.environ.get("PYTHONIOENCODING"),
    "stdin": sys.stdin.read(),
}))
sys.stderr.write("noise on standard error\n")
)";

std::vector<std::string> expected_args(const fs::path& script, std::vector<std::string> tail) {
    std::vector<std::string> args = {script.string(), "--url"};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
}

struct SpecCase {
    const char* name;
    Browser browser;
    CaptureRequest request;
    std::vector<std::string> after_url;
};

void PrintTo(const SpecCase& c, std::ostream* os) { *os << c.name; }

class CaptureCommandLine : public ::testing::TestWithParam<SpecCase> {};

TEST_P(CaptureCommandLine, IsTheFixedArgumentList) {
    const SpecCase& c = GetParam();
    const core::InstallLayout paths = core::install_layout_for_executable("/opt/q/quorvend");
    const platform::ProcessSpec launch = capture_process_spec(c.browser, paths, c.request);
    const char* script = c.browser == Browser::Edge ? "launch_edge_webdriver.py" : "launch_chrome_webdriver.py";
    EXPECT_EQ(launch.program, "python");
    EXPECT_EQ(launch.args, expected_args(fs::path("/opt/q/functional") / script, c.after_url));
    EXPECT_EQ(launch.working_dir, std::optional<std::string>("/opt/q/functional"));
    EXPECT_EQ(launch.env_overrides, (std::vector<std::pair<std::string, std::string>>{
                                        {"PYTHONIOENCODING", "utf-8"},
                                        {"QUORVEND_SCREENSHOTS_DIR", "/opt/q/functional/screenshots"}}));
    // An installed tree's scripts write into the user's cache folder.
    const platform::ProcessSpec installed =
        capture_process_spec(c.browser, core::installed_layout("/usr", "/home/u/.cache"), c.request);
    EXPECT_EQ(installed.args, expected_args(fs::path("/usr/share/quorvend/functional") / script, c.after_url));
    EXPECT_EQ(installed.working_dir, std::optional<std::string>("/usr/share/quorvend/functional"));
    EXPECT_EQ(installed.env_overrides.back(),
              (std::pair<std::string, std::string>{"QUORVEND_SCREENSHOTS_DIR", "/home/u/.cache/quorvend/screenshots"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureCommandLine,
    ::testing::Values(
        SpecCase{"Defaults", Browser::Chrome, {"https://example.com/", std::nullopt, std::nullopt},
                 {"https://example.com/", "--headless", "--scroll", "--wait", "2", "--width", "1512"}},
        SpecCase{"WidthAndLength", Browser::Chrome, {"https://example.com/", 390, 844},
                 {"https://example.com/", "--headless", "--scroll", "--wait", "2", "--width", "390", "--length",
                  "844"}},
        SpecCase{"NegativeWidthZeroLength", Browser::Edge, {"http://a.test", -5, 0},
                 {"http://a.test", "--headless", "--scroll", "--wait", "2", "--width", "-5", "--length", "0"}},
        // The URL goes to the script exactly as sent, not normalised.
        SpecCase{"UrlUnchanged", Browser::Edge, {"HTTPS://Example.COM/a b?x=1#f", std::nullopt, 7},
                 {"HTTPS://Example.COM/a b?x=1#f", "--headless", "--scroll", "--wait", "2", "--width", "1512",
                  "--length", "7"}}),
    test::CaseName());

// Runs capture_page with the real process runner against a layout with a
// stand-in script in functional/.
class CaptureWithScript : public ::testing::Test {
protected:
    core::InstallLayout paths() const { return core::install_layout_for_executable(m_root / "quorvend"); }
    void script(Browser browser, const std::string& text) const {
        write_file(paths().functional /
                       (browser == Browser::Edge ? "launch_edge_webdriver.py" : "launch_chrome_webdriver.py"),
                   text);
    }
    Result<std::string> capture(Browser browser, CaptureRequest request) const {
        return capture_page(*m_runner, paths(), browser, request);
    }

    TempFolder m_root;
    std::unique_ptr<platform::ProcessRunner> m_runner = platform::make_posix_process_runner();
};

TEST_F(CaptureWithScript, RunsTheScriptWithItsArgumentsFolderAndEnvironment) {
    script(Browser::Chrome, kReportingScript);
    const auto output = capture(Browser::Chrome, {"https://example.com/page", 800, std::nullopt});
    ASSERT_TRUE(output.ok()) << output.error().message;
    const core::Json report = core::Json::parse(output.value());
    const fs::path functional = paths().functional;
    EXPECT_EQ(report["argv"], core::Json(expected_args(functional / "launch_chrome_webdriver.py",
                                                       {"https://example.com/page", "--headless", "--scroll", "--wait",
                                                        "2", "--width", "800"})));
    EXPECT_EQ(report["cwd"], functional.string());
    EXPECT_EQ(report["encoding"], "utf-8");
    EXPECT_EQ(report["stdin"], "");  // standard error is dropped from the answer
}

TEST_F(CaptureWithScript, AnswersTheWholeOutputWithInvalidBytesReplaced) {
    script(Browser::Edge, "import sys\nsys.stdout.buffer.write(b'line 1\\nok \\xff\\xfe end\\n')\n");
    const auto output = capture(Browser::Edge, {"https://example.com/", std::nullopt, std::nullopt});
    ASSERT_TRUE(output.ok()) << output.error().message;
    EXPECT_EQ(output.value(), "line 1\nok \xEF\xBF\xBD\xEF\xBF\xBD end\n");
}

TEST_F(CaptureWithScript, ReportsAFailedScriptWithBothStreams) {
    script(Browser::Chrome, "import sys\nsys.stdout.write('a')\nsys.stderr.write('b')\nsys.exit(1)\n");
    script(Browser::Edge, "import sys\nsys.stdout.write('a')\nsys.stderr.write('b')\nsys.exit(1)\n");
    const auto chrome = capture(Browser::Chrome, {"https://example.com/", std::nullopt, std::nullopt});
    const auto edge = capture(Browser::Edge, {"https://example.com/", std::nullopt, std::nullopt});
    ASSERT_FALSE(chrome.ok());
    ASSERT_FALSE(edge.ok());
    EXPECT_EQ(chrome.error().message, "Chrome capture failed:\nSTDOUT:\na\nSTDERR:\nb");
    EXPECT_EQ(edge.error().message, "Edge capture failed:\nSTDOUT:\na\nSTDERR:\nb");
}

TEST_F(CaptureWithScript, ReportsAScriptEndedByASignal) {
    script(Browser::Chrome, "import os, signal, sys\nprint('partial', flush=True)\n"
                            "sys.stderr.write('dying\\n'); sys.stderr.flush()\nos.kill(os.getpid(), signal.SIGKILL)\n");
    const auto output = capture(Browser::Chrome, {"https://example.com/", std::nullopt, std::nullopt});
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().message, "Chrome capture failed:\nSTDOUT:\npartial\n\nSTDERR:\ndying\n");
}

TEST_F(CaptureWithScript, ReportsAMissingScriptThroughTheInterpreter) {
    fs::create_directories(paths().functional);
    const auto output = capture(Browser::Chrome, {"https://example.com/", std::nullopt, std::nullopt});
    ASSERT_FALSE(output.ok());
    EXPECT_TRUE(output.error().message.starts_with("Chrome capture failed:\nSTDOUT:\n\nSTDERR:\n"))
        << output.error().message;
    EXPECT_NE(output.error().message.find("launch_chrome_webdriver.py"), std::string::npos);
}

TEST_F(CaptureWithScript, ReportsAMissingFunctionalFolderAsALaunchFailure) {
    const auto chrome = capture(Browser::Chrome, {"https://example.com/", std::nullopt, std::nullopt});
    const auto edge = capture(Browser::Edge, {"https://example.com/", std::nullopt, std::nullopt});
    ASSERT_FALSE(chrome.ok());
    ASSERT_FALSE(edge.ok());
    EXPECT_TRUE(chrome.error().message.starts_with("Failed to launch Chrome capture: ")) << chrome.error().message;
    EXPECT_GT(chrome.error().message.size(), std::string("Failed to launch Chrome capture: ").size());
    EXPECT_TRUE(edge.error().message.starts_with("Failed to launch Edge capture: ")) << edge.error().message;
}

TEST_F(CaptureWithScript, RefusesABadAddressBeforeStartingAnything) {
    const fs::path marker = m_root / "started";
    script(Browser::Chrome, "open(" + core::Json(marker.string()).dump() + ", 'w').close()\n");
    for (const char* url : {"no url", "ftp://example.com/", "http://localhost:3000/"}) {
        const auto output = capture(Browser::Chrome, {url, std::nullopt, std::nullopt});
        EXPECT_FALSE(output.ok()) << url;
    }
    EXPECT_FALSE(fs::exists(marker));
}

// Capture scripts that never end, leave a process holding their output, or
// print more than the host keeps.
class BoundedCapture : public CaptureWithScript {
protected:
    Result<std::string> capture_within(const platform::RunLimits& limits) const {
        return capture_page(*platform::make_posix_process_runner(limits), paths(), Browser::Chrome,
                            {"https://example.com/", std::nullopt, std::nullopt});
    }
    static platform::RunLimits ceiling(std::chrono::milliseconds limit) {
        platform::RunLimits limits;
        limits.ceiling = limit;
        return limits;
    }
};

// What a script stopped at the ceiling printed depends on how far a loaded
// machine let it get: nothing, its first line, or both of its lines.
bool stopped_with_what_it_printed(const std::string& text, const std::string& head) {
    for (const char* printed : {"started\n\nSTDERR:\nwaiting\n", "started\n\nSTDERR:\n", "\nSTDERR:\n"})
        if (text == head + printed)
            return true;
    return false;
}

TEST_F(BoundedCapture, AScriptThatNeverEndsIsStoppedAtTheHostsCeiling) {
    script(Browser::Chrome, "import sys, time\nprint('started', flush=True)\n"
                            "sys.stderr.write('waiting\\n'); sys.stderr.flush()\ntime.sleep(100000)\n");
    const auto output = capture_within(ceiling(std::chrono::seconds(2)));
    ASSERT_FALSE(output.ok());
    EXPECT_TRUE(stopped_with_what_it_printed(
        output.error().message, "Chrome capture failed: the script ran longer than 2 s and was stopped "
                                "(QUORVEND_SCRIPT_MAX_SECONDS sets that limit)\nSTDOUT:\n"))
        << output.error().message;
}

TEST_F(BoundedCapture, AScriptThatLeavesAProcessHoldingItsOutputIsAnswered) {
    const fs::path pid_file = m_root / "left";
    script(Browser::Chrome, "import subprocess\np = subprocess.Popen(['sleep', '1000'])\n"
                            "open(" + core::Json(pid_file.string()).dump() + ", 'w').write(str(p.pid))\n"
                            "print('Screenshot saved: /x/functional/a.png', flush=True)\n");
    const auto output = capture_within(platform::RunLimits{});
    const int left = std::atoi(test::read_file(pid_file).c_str());
    if (left > 0)
        ::kill(left, SIGKILL);
    ASSERT_TRUE(output.ok()) << output.error().message;
    EXPECT_EQ(output.value(), "Screenshot saved: /x/functional/a.png\n");
    EXPECT_GT(left, 0);
}

TEST_F(BoundedCapture, OutputBeyondTheBoundIsCutAndTheAnswerSaysSo) {
    // 16 MiB are kept; the saved-file line at the start still reaches the page.
    script(Browser::Chrome, "import sys\nprint('Screenshot saved: /x/functional/a.png', flush=True)\n"
                            "sys.stdout.write('o' * (20 * 1024 * 1024))\n");
    const auto output = capture_within(platform::RunLimits{});
    ASSERT_TRUE(output.ok()) << output.error().message;
    const std::string note = "\n[the script wrote 20971558 bytes here; the host keeps only the first 16 MiB]";
    ASSERT_EQ(output.value().size(), 16u * 1024 * 1024 + note.size());
    EXPECT_TRUE(output.value().starts_with("Screenshot saved: /x/functional/a.png\nooo"));
    EXPECT_TRUE(output.value().ends_with("ooo" + note));
}

TEST_F(BoundedCapture, AFailedScriptsLongOutputIsQuotedByItsStartOnly) {
    script(Browser::Chrome, "import sys\nsys.stdout.write('o' * (20 * 1024 * 1024))\n"
                            "sys.stderr.write('e' * 300)\nsys.exit(1)\n");
    const auto output = capture_within(platform::RunLimits{});
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().message, "Chrome capture failed:\nSTDOUT:\n" + std::string(4096, 'o') +
                                          "\xE2\x80\xA6 (20971520 bytes)\nSTDERR:\n" + std::string(300, 'e'));
}

class FailingExecutablePath final : public platform::Environment {
public:
    std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
    Result<std::string> executable_path() const override { return make_error("no /proc"); }
};

TEST(CaptureLocatesItsScript, ChecksTheAddressBeforeTheExecutablePath) {
    auto runner = platform::make_posix_process_runner();
    const FailingExecutablePath environment;
    const auto bad = capture_page(*runner, environment, Browser::Chrome, {"not a url", std::nullopt, std::nullopt});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "Invalid URL format");
    const auto good = capture_page(*runner, environment, Browser::Chrome, {"https://example.com/", 1, 1});
    ASSERT_FALSE(good.ok());
    EXPECT_EQ(good.error().message, "Failed to get executable path: no /proc");
}

// Through the command driver, copied into an executable layout of its own so
// that it finds the stand-in script beside itself.
class CaptureThroughDriver : public ::testing::Test {
protected:
    test::InvokeOptions options_for(const fs::path& driver) const {
        test::InvokeOptions options;
        options.program = driver.string();
        options.env = {{"PYTHONIOENCODING", "latin-1"}};
        return options;
    }
    static core::Json report_of(const test::InvokeRun& run, int id) {
        const core::Json* line = run.answer(id);
        if (line == nullptr || !line->contains("ok"))
            return core::Json();
        return core::Json::parse(line->at("ok").get<std::string>());
    }

    TempFolder m_root;
};

TEST_F(CaptureThroughDriver, FindsTheScriptsOfAReleaseBuildThreeLevelsUp) {
    const fs::path driver = test::copy_invoke_driver(m_root.path(), "project/out/x/release");
    const fs::path functional = m_root / "project" / "functional";
    write_file(functional / "launch_chrome_webdriver.py", kReportingScript);
    write_file(functional / "launch_edge_webdriver.py", kReportingScript);

    const auto run = test::invoke_requests(
        {test::request(1, "capture_with_chrome", {{"url", "https://example.com/"}, {"width", 1200}, {"length", 900}}),
         test::request(2, "capture_with_edge", {{"url", "http://172.17.0.1/x"}, {"width", nullptr}})},
        options_for(driver));
    const core::Json chrome = report_of(run, 1);
    const core::Json edge = report_of(run, 2);
    ASSERT_FALSE(chrome.is_null()) << run.transcript();
    ASSERT_FALSE(edge.is_null()) << run.transcript();
    EXPECT_EQ(chrome["argv"], core::Json(expected_args(functional / "launch_chrome_webdriver.py",
                                                       {"https://example.com/", "--headless", "--scroll", "--wait", "2",
                                                        "--width", "1200", "--length", "900"})));
    EXPECT_EQ(edge["argv"], core::Json(expected_args(functional / "launch_edge_webdriver.py",
                                                     {"http://172.17.0.1/x", "--headless", "--scroll", "--wait", "2",
                                                      "--width", "1512"})));
    EXPECT_EQ(chrome["cwd"], functional.string());
    EXPECT_EQ(chrome["encoding"], "utf-8");  // replaces the host's own value
}

TEST_F(CaptureThroughDriver, KeepsTheFolderOfOtherBuildFolderNames) {
    const fs::path driver = test::copy_invoke_driver(m_root.path(), "project/out/x/Release");
    const fs::path functional = m_root / "project" / "out" / "x" / "Release" / "functional";
    write_file(functional / "launch_chrome_webdriver.py", kReportingScript);
    const auto run = test::invoke_requests({test::request(1, "capture_with_chrome", {{"url", "https://e.test/"}})},
                                           options_for(driver));
    const core::Json report = report_of(run, 1);
    ASSERT_FALSE(report.is_null()) << run.transcript();
    EXPECT_EQ(report["cwd"], functional.string());
}

TEST_F(CaptureThroughDriver, ReportsAMissingInterpreter) {
    const fs::path driver = test::copy_invoke_driver(m_root.path(), "flat");
    write_file(m_root / "flat" / "functional" / "launch_chrome_webdriver.py", kReportingScript);
    fs::create_directories(m_root / "empty-bin");
    auto options = options_for(driver);
    options.env.emplace_back("PATH", (m_root / "empty-bin").string());
    const auto run = test::invoke_requests({test::request(1, "capture_with_chrome", {{"url", "https://e.test/"}})},
                                           options);
    const core::Json* line = run.answer(1);
    ASSERT_NE(line, nullptr) << run.transcript();
    ASSERT_TRUE(line->contains("err")) << run.transcript();
    EXPECT_TRUE(line->at("err").get<std::string>().starts_with("Failed to launch Chrome capture: ")) << *line;
}

TEST_F(CaptureThroughDriver, TheCeilingComesFromTheHostsSetting) {
    const fs::path driver = test::copy_invoke_driver(m_root.path(), "flat");
    write_file(m_root / "flat" / "functional" / "launch_chrome_webdriver.py",
               "import time\nprint('started', flush=True)\ntime.sleep(100000)\n");
    auto options = options_for(driver);
    options.env.emplace_back("QUORVEND_SCRIPT_MAX_SECONDS", "1.5");
    const auto run = test::invoke_requests({test::request(1, "capture_with_chrome", {{"url", "https://e.test/"}})},
                                           options);
    const core::Json* line = run.answer(1);
    ASSERT_NE(line, nullptr) << run.transcript();
    const std::string error = line->value("err", std::string());
    EXPECT_TRUE(error == "Chrome capture failed: the script ran longer than 1.5 s and was stopped "
                         "(QUORVEND_SCRIPT_MAX_SECONDS sets that limit)\nSTDOUT:\nstarted\n\nSTDERR:\n" ||
                error == "Chrome capture failed: the script ran longer than 1.5 s and was stopped "
                         "(QUORVEND_SCRIPT_MAX_SECONDS sets that limit)\nSTDOUT:\n\nSTDERR:\n")
        << *line;
}

TEST_F(CaptureThroughDriver, RejectsMistypedArgumentsBeforeRunning) {
    const fs::path driver = test::copy_invoke_driver(m_root.path(), "flat");
    const fs::path marker = m_root / "started";
    write_file(m_root / "flat" / "functional" / "launch_chrome_webdriver.py",
               "open(" + core::Json(marker.string()).dump() + ", 'w').close()\n");
    const auto run = test::invoke_requests(
        {test::request(1, "capture_with_chrome", {{"url", "https://e.test/"}, {"width", "wide"}}),
         test::request(2, "capture_with_chrome", {{"url", "https://e.test/"}, {"length", 3000000000LL}}),
         test::request(3, "capture_with_chrome", {{"width", 10}}),
         // Cut at the NUL, the script would capture http://127.0.0.1:1.
         test::request(4, "capture_with_chrome", {{"url", std::string("http://127.0.0.1:1\0@example.com/", 32)}})},
        options_for(driver));
    EXPECT_EQ(run.answer(4) ? run.answer(4)->value("err", std::string()) : "", "Invalid URL: contains null bytes");
    for (int id : {1, 2, 3, 4}) {
        const core::Json* line = run.answer(id);
        ASSERT_NE(line, nullptr) << run.transcript();
        EXPECT_TRUE(line->contains("err")) << *line;
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CaptureThroughDriver, LongCapturesDoNotDelayOtherCommands) {
    const fs::path driver = test::copy_invoke_driver(m_root.path(), "flat");
    const fs::path started = m_root / "started";
    fs::create_directories(started);
    // More captures than the machine has cores, then two quick commands
    // (a keychain read and an environment look-up).
    constexpr int kCaptures = 8;
    // Each stand-in notes that it started, then waits until every capture has
    // started (so they can only finish if they run side by side, however slow
    // the machine is to start them), then stays busy a little longer.
    write_file(m_root / "flat" / "functional" / "launch_chrome_webdriver.py",
               "import os, time\nt = " + core::Json(started.string()).dump() + "\n"
               "open(os.path.join(t, str(os.getpid())), 'w').close()\n"
               "deadline = time.time() + 60\n"
               "while len(os.listdir(t)) < " + std::to_string(kCaptures) + " and time.time() < deadline:\n"
               "    time.sleep(0.05)\n"
               "together = len(os.listdir(t)) >= " + std::to_string(kCaptures) + "\n"
               "time.sleep(3)\n"
               "print('done' if together else 'alone')\n");
    auto options = options_for(driver);
    options.env.emplace_back("CHROME_USER_DATA_DIR", "/profiles/chrome");
    std::vector<core::Json> requests;
    for (int id = 1; id <= kCaptures; ++id)
        requests.push_back(test::request(id, "capture_with_chrome", {{"url", "https://e.test/"}}));
    requests.push_back(test::request(98, "get_app_config"));
    requests.push_back(test::request(99, "get_effective_chrome_user_data_dir"));
    const auto run = test::invoke_requests(requests, options);

    for (int quick_id : {98, 99}) {
        const int quick = run.position(quick_id);
        ASSERT_GE(quick, 0) << run.transcript();
        for (int id = 1; id <= kCaptures; ++id) {
            ASSERT_GE(run.position(id), 0) << run.transcript();
            EXPECT_LT(quick, run.position(id)) << run.transcript();
        }
    }
    // "done" only if every capture had started before any of them ended.
    for (int id = 1; id <= kCaptures; ++id)
        EXPECT_EQ(run.answer(id)->value("ok", core::Json()), "done\n") << run.transcript();
}

}  // namespace
}  // namespace qv::capture
