// The real program under the test display: start-up output and exit
// statuses, window `main`, the bridge from its page, and the second launch.
// Automation mode (WebKitWebDriver) drives the window.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app_process.h"
#include "core/json.h"
#include "remote_page.h"
#include "support/stub_server.h"
#include "support/test_env.h"
#include "webdriver_client.h"
#include "support/temp_folder.h"

namespace qv::app {
namespace {

using test::html_reply;

constexpr const char* kWarningLine =
    "Warning: Deep link registration failed: unsupported platform. OAuth will use fallback method.\n";

class AppWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under scripts/with-test-services.sh";
        ASSERT_FALSE(m_runtime.path().empty());
    }

    // Each test has its own runtime folder, so its instance is alone.
    std::map<std::string, std::string> app_env() const {
        return {{"XDG_RUNTIME_DIR", m_runtime.path()}, {"NO_AT_BRIDGE", "1"}};
    }
    std::string program() const { return test::build_dir() + "/quorvend"; }

    // A driver session on the app whose identity sign-in host is `signin`,
    // a TLS stub with the test services' certificate `cert`, which the
    // session lets in.
    std::unique_ptr<test::WebDriverSession> session_with_sign_in_host(const test::StubServer& signin,
                                                                     const std::string& cert) const {
        auto env = app_env();
        env["QUORVEND_IDENTITY_SIGNIN_HOST"] = "127.0.0.1:" + std::to_string(signin.port());
        return std::make_unique<test::WebDriverSession>(
            program(), env, m_runtime.path(),
            core::Json{{"certificates", core::Json::array({{{"host", "127.0.0.1"}, {"certificateFile", cert}}})}});
    }

    test::TempFolder m_runtime{"app-runtime-"};
};

TEST_F(AppWindowTest, AStartWithoutADisplayEndsWithStatus101) {
    test::Child app({{program()}, app_env(), {"DISPLAY", "WAYLAND_DISPLAY"}, "", m_runtime.path()});
    ASSERT_TRUE(app.started());
    const auto status = app.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "did not end";
    EXPECT_EQ(*status, 101);
    EXPECT_NE(app.standard_error().find("error while running the application: cannot open display"),
              std::string::npos)
        << app.standard_error();
}

TEST_F(AppWindowTest, EveryStartWritesExactlyTheOneWarningLine) {
    test::Child app({{program()}, app_env(), {}, "", m_runtime.path()});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.wait_for_error_text(kWarningLine, std::chrono::seconds(30))) << app.standard_error();
    // Give a late second line the chance to show.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(app.poll().has_value()) << "the app ended: " << app.standard_error();
    EXPECT_EQ(app.standard_error(), kWarningLine);
    EXPECT_EQ(app.standard_output(), "");
}

class AutomatedWindowTest : public AppWindowTest {
protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_driver = std::make_unique<test::WebDriverSession>(program(), app_env(), m_runtime.path());
        ASSERT_TRUE(m_driver->ready()) << m_driver->error();
    }
    void TearDown() override { m_driver.reset(); }

    void open_app_page(const std::string& path = "/") {
        const core::Json navigated = m_driver->navigate("quorvend://localhost" + path);
        ASSERT_TRUE(navigated.is_null()) << navigated.dump();
    }

    std::unique_ptr<test::WebDriverSession> m_driver;
};

TEST_F(AutomatedWindowTest, WindowMainHasItsTitleSizeAndPlace) {
    open_app_page();
    EXPECT_EQ(m_driver->call("GET", "/title"), "The Quorvend Desktop");
    const core::Json rect = m_driver->call("GET", "/window/rect");
    EXPECT_EQ(rect["width"], 1400) << rect.dump();
    EXPECT_EQ(rect["height"], 900) << rect.dump();
    // Centred on the 1920 x 1080 test screen.
    EXPECT_EQ(rect["x"], 260) << rect.dump();
    EXPECT_EQ(rect["y"], 90) << rect.dump();
    const core::Json inner =
        m_driver->execute("return [window.innerWidth, window.innerHeight, window.isSecureContext];");
    EXPECT_EQ(inner, core::Json::parse("[1400,900,true]"));

    // It does not shrink below 1000 x 700.
    const core::Json shrunk = m_driver->call("POST", "/window/rect", {{"width", 500}, {"height", 400}});
    EXPECT_EQ(shrunk["width"], 1000) << shrunk.dump();
    EXPECT_EQ(shrunk["height"], 700) << shrunk.dump();
}

TEST_F(AutomatedWindowTest, ThePageCallsTheHostThroughTheDispatcher) {
    open_app_page();
    const core::Json got = m_driver->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const bridge = window.__QUORVEND__;
        const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
        (async () => done({
          authenticated: await settle(bridge.invoke('is_authenticated')),
          missingKey: await settle(bridge.invoke('start_auth_flow', {})),
          unknown: await settle(bridge.invoke('no_such_command', {})),
          listen: await settle(bridge.listen('oauth-callback', () => {})),
        }))();
    )JS");
    EXPECT_TRUE(got["authenticated"].contains("ok") && got["authenticated"]["ok"].is_boolean()) << got.dump();
    EXPECT_EQ(got["missingKey"]["err"],
              "invalid args `clientId` for command `start_auth_flow`: command start_auth_flow missing required key clientId")
        << got.dump();
    EXPECT_EQ(got["unknown"]["err"], "Command no_such_command not found");
    EXPECT_TRUE(got["listen"]["ok"].is_number()) << got.dump();
}

TEST_F(AutomatedWindowTest, ANavigationToAnotherOriginIsRefused) {
    test::StubServer remote;
    remote.on_request([](const test::StubRequest&) {
        return html_reply("<!doctype html><html><head><title>remote</title></head><body>remote</body></html>");
    });
    open_app_page("/help/");
    m_driver->navigate(remote.base_url() + "/");
    m_driver->execute("location.href = arguments[0]; return null;", core::Json::array({remote.base_url() + "/x"}));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(m_driver->call("GET", "/url"), "quorvend://localhost/help/");
    EXPECT_EQ(m_driver->call("GET", "/title"), "The Quorvend Desktop");
    // (A navigation the driver asks for may open a connection ahead of the
    // decision: WebKit's preconnect. No request goes out on it.)
    EXPECT_TRUE(remote.requests().empty());
    // New windows are refused as well.
    EXPECT_EQ(
        m_driver->execute("return window.open(arguments[0]) === null;", core::Json::array({remote.base_url() + "/"})),
        true);
    EXPECT_EQ(m_driver->call("GET", "/window/handles").size(), 1u);
    EXPECT_TRUE(remote.requests().empty());
}

// The one other origin the window may show is the sign-in host's; a page
// there still cannot call the host.
TEST_F(AppWindowTest, APageOfTheSignInHostCannotCallTheHost) {
    const auto cert = test::env("QV_TEST_CERT_FILE");
    ASSERT_TRUE(cert) << "run inside scripts/with-test-services.sh";
    test::StubServer signin(test::StubServer::Mode::Tls);
    signin.on_request([](const test::StubRequest&) {
        return html_reply("<!doctype html><html><body>sign in</body></html>");
    });
    const std::string host = "127.0.0.1:" + std::to_string(signin.port());
    const auto session = session_with_sign_in_host(signin, *cert);
    test::WebDriverSession& driver = *session;
    ASSERT_TRUE(driver.ready()) << driver.error();
    const core::Json navigated = driver.navigate("https://" + host + "/");
    ASSERT_TRUE(navigated.is_null()) << navigated.dump();
    EXPECT_EQ(driver.call("GET", "/url"), "https://" + host + "/");
    const core::Json got = driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const channel = window.webkit.messageHandlers.quorvend;
        const message = JSON.stringify({ key: 'guess', cmd: 'save_app_config', args: { config: {} } });
        channel.postMessage(message).then((v) => done({ resolved: v, global: typeof window.__QUORVEND__ }),
                                          (e) => done({ rejected: e.message, global: typeof window.__QUORVEND__ }));
    )JS");
    EXPECT_EQ(got["global"], "undefined");
    EXPECT_EQ(got["rejected"], "Refused a bridge call from https://" + host +
                                   ": only the application's own page may call the host")
        << got.dump();
}

// A page of the sign-in host that frames the application's document gets
// an empty frame: no markup, no script of the app's, nothing to click.
TEST_F(AppWindowTest, TheApplicationsDocumentStaysBlankInAFrameOfTheSignInHost) {
    const auto cert = test::env("QV_TEST_CERT_FILE");
    ASSERT_TRUE(cert) << "run inside scripts/with-test-services.sh";
    test::StubServer signin(test::StubServer::Mode::Tls);
    signin.on_request([](const test::StubRequest&) {
        return html_reply(
            "<!doctype html><html><body><iframe src=\"quorvend://localhost/\" width=800 height=600>"
            "</iframe></body></html>");
    });
    const std::string host = "127.0.0.1:" + std::to_string(signin.port());
    const auto session = session_with_sign_in_host(signin, *cert);
    test::WebDriverSession& driver = *session;
    ASSERT_TRUE(driver.ready()) << driver.error();
    ASSERT_TRUE(driver.navigate("https://" + host + "/").is_null());
    ASSERT_TRUE(driver.call("POST", "/frame", {{"id", 0}}).is_null());
    // The frame's document once it has come (its address is the app's).
    core::Json framed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        framed = driver.execute(
            "return [location.href, document.documentElement === null ? '' : document.documentElement.outerHTML,"
            " typeof window.__QUORVEND__];");
    } while ((!framed.is_array() || framed[0] != "quorvend://localhost/") &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(framed, core::Json::array({"quorvend://localhost/", "", "undefined"})) << framed.dump();

    // The same document as the window's own page is shown whole.
    ASSERT_TRUE(driver.call("POST", "/frame", {{"id", nullptr}}).is_null());
    ASSERT_TRUE(driver.navigate("quorvend://localhost/").is_null());
    const core::Json top = driver.execute("return [document.title, typeof window.__QUORVEND__];");
    EXPECT_EQ(top, core::Json::array({"The Quorvend Desktop", "object"})) << top.dump();
}

// The app started by a driver lives as long as the session: a session left
// behind by a dead driver would sit on a port every local user can reach.
TEST_F(AutomatedWindowTest, TheAppQuitsWhenItsDriverIsKilledOrItsSessionEnds) {
    open_app_page();
    const pid_t app = test::child_named(m_driver->driver_pid(), "quorvend");
    ASSERT_GT(app, 0) << "the driver's app process was not found";
    ::kill(m_driver->driver_pid(), SIGKILL);
    EXPECT_TRUE(test::ends_within(app, std::chrono::seconds(20))) << "the app outlived its driver";

    auto second = std::make_unique<test::WebDriverSession>(program(), app_env(), m_runtime.path());
    ASSERT_TRUE(second->ready()) << second->error();
    const pid_t next = test::child_named(second->driver_pid(), "quorvend");
    ASSERT_GT(next, 0);
    second->end();
    EXPECT_TRUE(test::ends_within(next, std::chrono::seconds(20))) << "the app outlived its session";
}

// A plain build links no automation support: WebKitWebDriver cannot get a
// session from it, and the app starts as it would without the flag.
// Whether an instance of the app listens on a single-instance socket in
// `folder`, the runtime folder it was started with.
bool an_instance_listens_in(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (!path.ends_with("_si.sock") || path.size() >= sizeof(sockaddr_un::sun_path))
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (reached)
            return true;
    }
    return false;
}

TEST_F(AppWindowTest, APlainBuildTakesTheAutomationFlagForAnOrdinaryArgument) {
    const std::string plain = test::build_dir() + "/plain/quorvend";
    {
        // A session that must never come: given two minutes, not a start's full limit.
        test::WebDriverSession driver(plain, app_env(), m_runtime.path(), core::Json::object(), std::chrono::minutes(2));
        EXPECT_FALSE(driver.ready()) << "a plain build let a WebDriver session in";
    }
    // The driver ends the app it could not connect to; until that app has
    // ended, a new start would hand over to it and end at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (an_instance_listens_in(m_runtime.path()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(an_instance_listens_in(m_runtime.path())) << "the app the driver started still runs";

    test::Child app({{plain, "--automation"}, app_env(), {}, "", m_runtime.path()});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.wait_for_error_text(kWarningLine, std::chrono::seconds(30))) << app.standard_error();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(app.poll().has_value()) << "the app ended: " << app.standard_error();
}

// A second launch carrying a redirect: it ends with status 0, and the
// running instance hands the redirect to its page as "oauth-callback".
TEST_F(AutomatedWindowTest, ASecondLaunchExitsZeroAndItsRedirectReachesThePage) {
    // Not "/": its sign-in provider answers a redirect the host cannot
    // redeem with an alert, which would hold up the session's next command.
    open_app_page("/help/");
    const core::Json listening = m_driver->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.received = [];
        window.__QUORVEND__.listen('oauth-callback', (e) => window.received.push(e.payload)).then(done, done);
    )JS");
    ASSERT_TRUE(listening.is_number()) << listening.dump();

    const std::string redirect = "thequorvend://auth/callback?code=A&state=B";
    test::Child second({{program(), "--unrelated", redirect}, app_env(), {}, "", m_runtime.path()});
    ASSERT_TRUE(second.started());
    const auto status = second.wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "second launch did not end";
    EXPECT_EQ(*status, 0) << second.standard_error();
    EXPECT_EQ(second.standard_error(), "") << "a second launch opens no window and warns about nothing";

    core::Json received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        received = m_driver->execute("return window.received;");
        if (received.is_array() && !received.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(received, core::Json::array({redirect}));
}

}  // namespace
}  // namespace qv::app
