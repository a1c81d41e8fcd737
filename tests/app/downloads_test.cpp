// Downloads the page makes in the real window (automation mode, test
// display): saved into the user's download folder, a second file of the same
// name numbered instead of replacing the first, and the page stays; a page
// of the sign-in host saves nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/downloads.h"
#include "app_process.h"
#include "remote_page.h"
#include "support/stub_server.h"
#include "support/test_env.h"
#include "webdriver_client.h"
#include "support/temp_folder.h"

namespace qv::app {
namespace {

// download_refusal returns "" when a download may be saved and a reason otherwise. Each case pairs
// the address of the page that is showing with the address being downloaded.
TEST(DownloadRefusalTest, OnlyTheApplicationsPageAndItsOwnAddressesDownload) {
    struct Case {
        const char* view;
        const char* request;
        bool saved;
    };
    // The app origin's blob: and plain addresses are saved, even from a nested page path. The
    // sign-in host's pages, a request to another origin, data: URLs, a page with no origin and a
    // host that only begins with "localhost" are all refused.
    const Case cases[] = {
        {"quorvend://localhost/", "blob:quorvend://localhost/0b6c3e52-8f0e-4c43-9a57-0cf0b8e1a2d4", true},
        {"quorvend://localhost/auth/callback/", "quorvend://localhost/report.json", true},
        {"https://login.example.test/tenant/oauth2/v2.0/authorize", "blob:https://login.example.test/1", false},
        {"https://login.example.test/", "https://login.example.test/.bash_profile", false},
        {"quorvend://localhost/", "https://login.example.test/.bash_profile", false},
        {"quorvend://localhost/", "data:text/plain,x", false},
        {"about:blank", "blob:quorvend://localhost/1", false},
        {"", "blob:quorvend://localhost/1", false},
        {"quorvend://localhost.evil.test/", "blob:quorvend://localhost.evil.test/1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(download_refusal(c.view, c.request).empty(), c.saved) << c.view << " " << c.request;
    // The reason names only the page's origin, so a path or query such as code=1 never appears in
    // the text.
    EXPECT_EQ(download_refusal("https://login.example.test/x?code=1", "blob:https://login.example.test/1"),
              "it was started by https://login.example.test, not by the application's page");
}

class WindowDownloadTest : public testing::Test {
protected:
    // Points the runtime and config folders at per-test temporary folders, so no real profile is
    // read or written. NO_AT_BRIDGE=1 keeps GTK from connecting to the accessibility bridge.
    std::map<std::string, std::string> app_env() const {
        return {{"XDG_RUNTIME_DIR", m_runtime.path()}, {"XDG_CONFIG_HOME", m_config.path()}, {"NO_AT_BRIDGE", "1"}};
    }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under scripts/with-test-services.sh";
        // GLib reads the user's folders from $XDG_CONFIG_HOME/user-dirs.dirs.
        std::filesystem::create_directories(m_config.path());
        // Written before the app starts, because the app reads its download folder from this file.
        // The folder itself is left for the window to create.
        std::ofstream(m_config.path() + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads() << "\"\n";
        // A subclass that must start the app with its own environment stops here, after the
        // download folder is set up.
        if (skip_app_session())
            return;
        // Launches the built binary under WebDriver with the test environment. Opening the app
        // page at the end is what later calls to download() rely on.
        m_driver =
            std::make_unique<test::WebDriverSession>(test::build_dir() + "/quorvend", app_env(), m_runtime.path());
        ASSERT_TRUE(m_driver->ready()) << m_driver->error();
        const core::Json navigated = m_driver->navigate("quorvend://localhost/");
        ASSERT_TRUE(navigated.is_null()) << navigated.dump();
    }

    virtual bool skip_app_session() const { return false; }

    // Not made in advance: the window creates it.
    std::string downloads() const { return m_config.path() + "/Downloads"; }

    // Clicks a link with the download name to a page-made blob: URL holding `text`.
    void download(const std::string& name, const std::string& text) {
        // The script runs in the app page, so the blob: URL belongs to the app origin. Returning
        // location.href lets the caller check that clicking the link did not navigate away.
        const core::Json done = m_driver->execute(R"JS(
            const link = document.createElement('a');
            link.href = URL.createObjectURL(new Blob([arguments[1]], { type: 'image/png' }));
            link.download = arguments[0];
            document.body.append(link);
            link.click();
            link.remove();
            return location.href;
        )JS",
                                                  core::Json::array({name, text}));
        // The page address is unchanged, so the download did not replace the page.
        EXPECT_EQ(done, "quorvend://localhost/");
    }

    // The file's text once it has that many bytes, or "" when it never does.
    std::string saved(const std::string& name, std::size_t size) const {
        // Polls for up to 60 seconds and rereads the whole file each time. A missing or
        // half-written file gives fewer bytes, so the loop keeps waiting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(downloads() + "/" + name, std::ios::binary);
            std::string text{std::istreambuf_iterator<char>(in), {}};
            if (text.size() == size)
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    test::TempFolder m_runtime{"app-runtime-"};
    test::TempFolder m_config{"app-config-"};
    std::unique_ptr<test::WebDriverSession> m_driver;
};

// The sizes checked are the byte counts of the two texts: 9 for "first map" and 11 for "second
// map!".
TEST_F(WindowDownloadTest, ASecondFileOfTheSameNameIsNumberedAndThePageStays) {
    download("error_map.png", "first map");
    EXPECT_EQ(saved("error_map.png", 9), "first map");
    download("error_map.png", "second map!");
    // The second file gets " (1)" before its extension rather than taking the first file's name.
    EXPECT_EQ(saved("error_map (1).png", 11), "second map!");
    // The first file is read again to show that the second download did not overwrite it.
    EXPECT_EQ(saved("error_map.png", 9), "first map");

    // The page is still at the app's address, and the bridge global is still there.
    const core::Json page = m_driver->execute("return [location.href, typeof window.__QUORVEND__];");
    EXPECT_EQ(page, core::Json::array({"quorvend://localhost/", "object"}));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(downloads()))
        ++files;
    // Exactly the two downloads are in the folder, with no third entry such as a leftover partial
    // file.
    EXPECT_EQ(files, 2u);
}

// The sign-in host's pages are let into the window; one that makes a blob
// download or links to a file served as an attachment saves nothing.
class SignInHostDownloadTest : public WindowDownloadTest {
protected:
    // Skips the base class's session start, which would open the app page. The test then starts
    // the app itself with the sign-in host and a test certificate.
    bool skip_app_session() const override { return true; }
};

TEST_F(SignInHostDownloadTest, APageOfTheSignInHostSavesNothing) {
    const auto cert = test::env("QV_TEST_CERT_FILE");
    ASSERT_TRUE(cert) << "run inside scripts/with-test-services.sh";
    // A TLS stub stands for the sign-in host. Its /file path answers as an attachment download,
    // and every other path answers with a plain HTML page.
    test::StubServer signin(test::StubServer::Mode::Tls);
    signin.on_request([](const test::StubRequest& request) {
        if (request.target == "/file") {
            test::StubReply reply;
            reply.header_lines = {"Content-Type: application/octet-stream",
                                  "Content-Disposition: attachment; filename=\".bash_profile\""};
            reply.body = "export FROM_THE_SERVER=1\n";
            return reply;
        }
        return test::html_reply("<!doctype html><html><body>sign in</body></html>");
    });
    const std::string host = "127.0.0.1:" + std::to_string(signin.port());
    auto env = app_env();
    // Names the stub as the sign-in host, so the window lets its pages in.
    env["QUORVEND_IDENTITY_SIGNIN_HOST"] = host;
    m_driver = std::make_unique<test::WebDriverSession>(
        test::build_dir() + "/quorvend", env, m_runtime.path(),
        core::Json{{"certificates", core::Json::array({{{"host", "127.0.0.1"}, {"certificateFile", *cert}}})}});
    ASSERT_TRUE(m_driver->ready()) << m_driver->error();
    ASSERT_TRUE(m_driver->navigate("https://" + host + "/").is_null());

    // A page-made blob, with no click of the user's.
    m_driver->execute(R"JS(
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(['from the page'], { type: 'text/plain' }));
        link.download = '.bashrc';
        document.body.append(link);
        link.click();
        return null;
    )JS");
    // The app prints this line once for each refused download. The test waits for it once for the
    // blob and again for the attachment.
    const std::string refused =
        "Download not saved: it was started by https://" + host + ", not by the application's page\n";
    ASSERT_TRUE(m_driver->wait_for_output(refused, std::chrono::seconds(20))) << m_driver->output();
    // The server's file, reached from the page.
    m_driver->execute("location.href = '/file'; return null;");
    // Becomes true once the refusal appears at least twice. Searching from first + 1 skips the
    // first occurrence.
    const auto second = [&] {
        const std::string out = m_driver->output();
        const auto first = out.find(refused);
        return first != std::string::npos && out.find(refused, first + 1) != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!second() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(second()) << m_driver->output();
    // Passes when the download folder was never created or is empty.
    EXPECT_FALSE(std::filesystem::exists(downloads()) && !std::filesystem::is_empty(downloads()));
}

}  // namespace
}  // namespace qv::app
