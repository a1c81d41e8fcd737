// An installed tree as a normal user runs it: `cmake --install` into a
// prefix the user cannot write to, a user made for the test, a capture and
// its deletion through the installed driver run as that user (runuser).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "capture/capture_fixtures.h"
#include "core/json.h"
#include "support/child_process.h"
#include "support/test_env.h"
#include "support/temp_folder.h"

namespace qv::capture {
namespace {

namespace fs = std::filesystem;
using test::PageServer;

// A user of its own for the test, removed with its home at the end.
class TestUser {
public:
    TestUser(std::string name, const fs::path& home) : m_name(std::move(name)) {
        const auto made = test::run_child({"useradd", "--home-dir", home.string(), "--create-home", "--shell", "/bin/sh",
                                           "--user-group", m_name});
        m_made = made.exit_code == 0;
        m_error = made.standard_error;
    }
    ~TestUser() {
        if (m_made)
            test::run_child({"userdel", "--remove", m_name});
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    bool made() const { return m_made; }
    const std::string& error() const { return m_error; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    bool m_made = false;
    std::string m_error;
};

TEST(InstalledTree, ANormalUserCapturesIntoTheirCacheFolderAndDeletesTheFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a user for the test needs root (CI runs the tests as root)";
    test::TempFolder root;
    // Others may enter the folders on the way, as under /usr.
    ::chmod(root.path().c_str(), 0755);
    const fs::path prefix = root / "prefix";
    test::ChildOptions install_options;
    install_options.time_limit = std::chrono::seconds(120);
    const auto installed =
        test::run_child({"cmake", "--install", test::build_dir(), "--prefix", prefix.string()}, install_options);
    ASSERT_EQ(installed.exit_code, 0) << installed.standard_output << installed.standard_error;
    ASSERT_TRUE(fs::exists(prefix / "share" / "quorvend" / "functional" / "launch_chrome_webdriver.py"));
    EXPECT_FALSE(fs::exists(prefix / "bin" / "functional"));

    const fs::path home = root / "home";
    TestUser user("qvcap" + std::to_string(::getpid()), home);
    ASSERT_TRUE(user.made()) << user.error();

    PageServer server("<!doctype html><body style=\"margin:0;background:#0a0\"><div style=\"height:300px\"></div>");
    const std::string input =
        core::to_json_text(core::Json{
            {"id", 1}, {"cmd", "capture_with_chrome"}, {"args", {{"url", server.url()}, {"width", 320}}}}) +
        "\n";
    const auto as_user = [&](const std::string& lines) {
        test::ChildOptions options;
        options.stdin_text = lines;
        options.time_limit = std::chrono::seconds(240);
        return test::run_child({"runuser", "-u", user.name(), "--", "env", "-i", "HOME=" + home.string(),
                                "PATH=/usr/bin:/bin", (prefix / "bin" / "quorvend-invoke").string()},
                               options);
    };
    const auto captured = as_user(input);
    ASSERT_EQ(captured.exit_code, 0) << captured.standard_error;
    const core::Json answer = core::Json::parse(captured.standard_output);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const std::string path = test::saved_path(answer["ok"].get<std::string>());
    ASSERT_FALSE(path.empty()) << answer.dump();
    EXPECT_EQ(fs::path(path).parent_path(), home / ".cache" / "quorvend" / "screenshots");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_NE(info.st_uid, 0u) << "written by the test user";
    EXPECT_EQ(test::png_size(path).width, 320u);

    const auto deleted = as_user(
        core::to_json_text(core::Json{{"id", 2}, {"cmd", "delete_local_file"}, {"args", {{"filePath", path}}}}) + "\n");
    ASSERT_EQ(deleted.exit_code, 0) << deleted.standard_error;
    EXPECT_EQ(core::Json::parse(deleted.standard_output),
              (core::Json{{"id", 2},
                          {"ok", "Successfully deleted local file: " + fs::path(path).filename().string()}}));
    EXPECT_FALSE(fs::exists(path));

    // launch_python_playwright runs the installed scripts, and nothing the
    // user put elsewhere.
    const fs::path scripts = prefix / "share" / "quorvend" / "functional";
    test::write_file(home / "mine.py", "print('mine')\n");
    const auto launched = as_user(
        core::to_json_text(core::Json{
            {"id", 3},
            {"cmd", "launch_python_playwright"},
            {"args", {{"scriptPath", (scripts / "launch_chrome_webdriver.py").string()}, {"args", {"--help"}}}}}) +
        "\n" +
        core::to_json_text(core::Json{
            {"id", 4},
            {"cmd", "launch_python_playwright"},
            {"args", {{"scriptPath", (home / "mine.py").string()}, {"args", core::Json::array()}}}}) +
        "\n");
    ASSERT_EQ(launched.exit_code, 0) << launched.standard_error;
    std::vector<core::Json> answers;
    for (std::size_t start = 0, end; (end = launched.standard_output.find('\n', start)) != std::string::npos; start = end + 1)
        answers.push_back(core::Json::parse(launched.standard_output.substr(start, end - start)));
    ASSERT_EQ(answers.size(), 2u) << launched.standard_output;
    for (const core::Json& line : answers) {
        if (line["id"] == 3) {
            EXPECT_NE(line.value("ok", std::string()).find("usage:"), std::string::npos) << line.dump();
        } else {
            EXPECT_EQ(line.value("err", std::string()),
                      "Only the capture scripts in " + scripts.string() + " can run: the script lies outside that folder");
        }
    }
}

}  // namespace
}  // namespace qv::capture
