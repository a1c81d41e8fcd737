// The packed front-end in the real window: the program started in
// automation mode under the test display and driven by WebKitWebDriver.
// WebKit, not only Chromium, must run every document under its policy:
// the runtime hydrates (its inline data scripts are admitted by hash),
// string evaluation and late inline scripts are refused, and the inline
// styles of the not-found document apply.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_process.h"
#include "app/webdriver_client.h"
#include "core/json.h"
#include "support/test_env.h"
#include "support/temp_folder.h"

namespace qv::frontend {
namespace {

class FrontEndWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The window needs an X display, so without DISPLAY the test stops here instead of failing
        // later inside the driver.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under scripts/with-test-services.sh";
        // Launches the built program under a WebDriver session, with XDG_RUNTIME_DIR pointing at
        // this fixture's own temporary folder, so each test's program starts with a fresh runtime
        // folder.
        m_driver = std::make_unique<test::WebDriverSession>(
            test::build_dir() + "/quorvend",
            std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", m_runtime.path()}, {"NO_AT_BRIDGE", "1"}},
            m_runtime.path());
        // ready() is false when the program or the driver did not come up, and error() gives the
        // reason.
        ASSERT_TRUE(m_driver->ready()) << m_driver->error();
    }
    // Ending the session ends the launched program before the fixture's temporary folder goes
    // away.
    void TearDown() override { m_driver.reset(); }

    void open(const std::string& path) {
        // Each path goes to the custom scheme at host localhost. A WebDriver navigation that
        // succeeds answers null, and any other answer is the error object, which is dumped into
        // the message.
        const core::Json navigated = m_driver->navigate("quorvend://localhost" + path);
        ASSERT_TRUE(navigated.is_null()) << path << ": " << navigated.dump();
    }

    // Waits until the framework's runtime has taken the document over:
    // React hydrates the pre-rendered markup only from the route's payload,
    // which the document's inline data scripts carry, so a refused inline
    // script leaves the markup without React's fibre. The framework's
    // version on success, null after 15 s.
    core::Json wait_hydrated() {
        // The last script argument is the WebDriver completion callback. The script polls every 50
        // ms and checks only the body's first element for a key starting with __reactFiber,
        // together with window.next.version.
        return m_driver->execute_async(R"JS(
            const done = arguments[arguments.length - 1];
            const started = Date.now();
            const hydrated = () => Object.keys(document.body.firstElementChild || {}).some((k) => k.startsWith('__reactFiber'));
            (function check() {
              if (window.next && window.next.version && hydrated()) return done(window.next.version);
              if (Date.now() - started > 15000) return done(null);
              setTimeout(check, 50);
            })();
        )JS", core::Json::array());
    }

    // The launched program uses this folder as its runtime folder. It lives for one test.
    test::TempFolder m_runtime{"frontend-window-"};
    // Stays null if SetUp stops at the display check.
    std::unique_ptr<test::WebDriverSession> m_driver;
};

// Stores a dark theme once, then requires every route to hydrate, run at the custom origin in a
// secure context and, except for the not-found routes, show the dark class and its background.
TEST_F(FrontEndWindow, EveryRouteHydratesUnderItsPolicyWithTheStoredTheme) {
    // The first visit gives localStorage an origin. Every route shares that origin, so the stored
    // theme reaches all of them.
    open("/");
    // A stored dark theme: each document's inline head script must run to
    // apply it, and the stylesheet to paint it.
    m_driver->execute("localStorage.setItem('theme', 'dark'); return null;");
    // Nine routes, with both forms of the not-found page at the end.
    const std::vector<std::string> routes = {"/",           "/profile",   "/help",
                                             "/auth/callback", "/auth/backend-callback", "/test-azure",
                                             "/auth-example-simple", "/404", "/_not-found"};
    for (const auto& route : routes) {
        open(route);
        // A null here, after 15 s, points at refused inline data scripts for this route.
        const core::Json version = wait_hydrated();
        EXPECT_TRUE(version.is_string()) << route << ": the runtime did not hydrate (inline data scripts refused?): "
                                         << version.dump();
        const core::Json state = m_driver->execute(R"JS(
            return {
              origin: location.origin,
              secure: window.isSecureContext,
              dark: document.documentElement.classList.contains('dark'),
              background: getComputedStyle(document.body).backgroundColor,
            };
        )JS");
        EXPECT_EQ(state["origin"], "quorvend://localhost") << route;
        EXPECT_EQ(state["secure"], true) << route;
        // Any route containing "404" or "not-found" skips only the theme checks; it must still
        // hydrate and be secure.
        if (route.find("404") == std::string::npos && route.find("not-found") == std::string::npos) {
            EXPECT_EQ(state["dark"], true) << route << ": the theme script did not run";
            // rgb(10, 10, 10) is the computed body background the dark theme must produce. A
            // different colour means either the theme script or the stylesheet did not apply.
            EXPECT_EQ(state["background"], "rgb(10, 10, 10)") << route;
        }
    }
}

// Once the page has hydrated, every way of running code from a string must fail, and the policy
// must report it.
TEST_F(FrontEndWindow, StringEvaluationAndLateInlineScriptsAreRefused) {
    open("/");
    // Hydration first, so the checks run in the live document with its policy in force.
    ASSERT_TRUE(wait_hydrated().is_string());
    // eval and new Function each leave 'ran' if they succeed, or the thrown error's name if
    // refused. The string setTimeout and the appended script would each set a window flag. After
    // 300 ms the script reports the flags and whether any securitypolicyviolation event reached
    // the document.
    const core::Json got = m_driver->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        let evaluation = 'ran', construction = 'ran';
        try { eval('1 + 1'); } catch (e) { evaluation = e.name; }
        try { new Function('return 1')(); } catch (e) { construction = e.name; }
        setTimeout('window.__fromString = true', 0);
        const script = document.createElement('script');
        script.textContent = 'window.__injected = true';
        document.head.append(script);
        setTimeout(() => done({
          evaluation, construction,
          fromString: window.__fromString === true,
          injected: window.__injected === true,
          reported: violations.length > 0,
        }), 300);
    )JS");
    EXPECT_EQ(got["evaluation"], "EvalError") << got.dump();
    EXPECT_EQ(got["construction"], "EvalError") << got.dump();
    // A refused string timer throws nothing to catch, so only the unset flag shows it.
    EXPECT_EQ(got["fromString"], false) << got.dump();
    EXPECT_EQ(got["injected"], false) << got.dump();
    EXPECT_EQ(got["reported"], true) << got.dump();
}

// On a hydrated page, fetches three packed files to read their content types and loads two font
// faces. Nothing in this may raise a policy violation.
TEST_F(FrontEndWindow, PackedFilesArriveWithTheirContentTypesAndNoViolation) {
    open("/help");
    ASSERT_TRUE(wait_hydrated().is_string());
    // Each violation is recorded with its directive and blocked URI, so a failure names what was
    // blocked. Any thrown error is reported as an error field, which fails every expectation
    // below.
    const core::Json got = m_driver->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
        (async () => {
          const type = async (path) => (await fetch(path)).headers.get('content-type');
          const fonts = await Promise.all([document.fonts.load("16px 'Instrument Sans'"), document.fonts.load('16px Goldman')]);
          done({
            payload: await type('/help/index.txt'),
            document: await type('/help'),
            icon: await type('/sample-images/google%201.svg'),
            fonts: fonts.map((f) => f.length),
            violations,
          });
        })().catch((e) => done({ error: String(e) }));
    )JS");
    // /help/index.txt is the route's payload file and must come as plain text.
    EXPECT_EQ(got["payload"], "text/plain") << got.dump();
    EXPECT_EQ(got["document"], "text/html") << got.dump();
    EXPECT_EQ(got["icon"], "image/svg+xml") << got.dump();
    // document.fonts.load resolves to the list of matching faces it loaded. [1,1] means each
    // description matched exactly one face.
    EXPECT_EQ(got["fonts"], core::Json::parse("[1,1]")) << got.dump();
    EXPECT_EQ(got["violations"], core::Json::array()) << got.dump();
}

// The not-found page is checked only for its static markup and the styles set inline. Its inline
// style attribute and inline style element must both apply.
TEST_F(FrontEndWindow, TheNotFoundDocumentIsStyledByItsInlineStyles) {
    open("/404");
    // No hydration wait: only the static markup and its inline styles matter here.
    const core::Json got = m_driver->execute(R"JS(
        const heading = document.querySelector('h1');
        return {
          heading: heading.textContent,
          text: document.querySelector('h2').textContent,
          display: getComputedStyle(heading).display,
          border: getComputedStyle(heading).borderRightColor,
        };
    )JS");
    EXPECT_EQ(got["heading"], "404");
    EXPECT_EQ(got["text"], "This page could not be found.");
    EXPECT_EQ(got["display"], "inline-block") << "inline style attribute refused";
    EXPECT_EQ(got["border"], "rgba(0, 0, 0, 0.3)") << "inline style element refused";
}

}  // namespace
}  // namespace qv::frontend
