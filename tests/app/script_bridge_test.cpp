// The script bridge in a real window: calls from the page answered through
// the dispatcher, refusals of other origins and frames, events delivered as
// data, the asset scheme's secure context and policy headers.
#include "app/script_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/asset_scheme.h"
#include "app_rules/bridge_message.h"
#include "app/main_window.h"
#include "app/window_events.h"
#include "commands/host_services.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "remote_page.h"
#include "support/stub_server.h"
#include "window_harness.h"
#include "support/no_events.h"

namespace qv::app {
namespace {

using test::html_reply;

// The policy a packed document is served with: no inline script, no eval.
constexpr const char* kPolicy = "default-src 'self'; script-src 'self'; connect-src 'self'";

// Sets up a real window on an ephemeral web context for each test. Test assets are served through
// the asset scheme, and a small command table sits behind a real dispatcher. The built-in
// facilities are available, a stub server stands for the sign-in host, and WindowEvents is bound
// to the one window. Members are destroyed in reverse order of declaration, after TearDown has
// released the held calls and dropped the events and the window.
class ScriptBridgeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::start_gtk()) << "needs a display: run under scripts/with-test-services.sh";
        m_assets = std::make_shared<test::TestAssets>();
        // Every HTML asset carries kPolicy as a header. The root page has an inline script and a
        // nested frame, so tests can show that the policy blocks inline script and that the
        // frame's calls are refused.
        const test::TestAssets::Headers html{{"Content-Type", "text/html"}, {"Content-Security-Policy", kPolicy}};
        m_assets->add("/",
                      "<!doctype html><html><head><title>t</title>"
                      "<script>window.inlineRan = true;</script></head>"
                      "<body><iframe src=\"/frame.html\"></iframe></body></html>",
                      html);
        m_assets->add("/frame.html", "<!doctype html><html><body>frame</body></html>", html);
        // Stored with its keys in the order b, a, so a test can see the body served exactly as
        // stored, not reparsed or sorted.
        m_assets->add("/data.json", R"({"b":1,"a":2})", {{"Content-Type", "application/json"}});

        // echo answers with its value argument unchanged. The key list makes value required, so a
        // call without it is refused before the handler runs.
        m_table.add("echo", core::Pool::Quick, {"value"}, [](const core::Context&, const core::Args& args) -> Result<core::Json> {
            return args.record<core::Json>("value",
                                           [](const core::Json& value) -> Result<core::Json> { return value; });
        });
        // The last argument names data as this command's byte field. Tests show that byte arrays
        // reach this command as bytes, while echo sees the same arrays as numbers.
        m_table.add(
            "bytes", core::Pool::Quick, {"data"},
            [](const core::Context&, const core::Args& args) -> Result<core::Json> {
                QV_TRY(auto bytes, args.bytes("data"));
                return core::Json::binary(std::move(bytes));
            },
            {{"data"}});
        // Holds its call until the test lets every held call go at once.
        m_table.add("hold", core::Pool::Blocking, {"value"}, [this](const core::Context&, const core::Args& args) -> Result<core::Json> {
            // Each call counts itself under the lock and notifies, so held() sees when all of them
            // are waiting. It then sleeps until let_held_calls_go sets m_let_go.
            std::unique_lock lock(m_hold_mutex);
            ++m_held;
            m_hold_changed.notify_all();
            m_hold_changed.wait(lock, [this] { return m_let_go; });
            return args.record<core::Json>("value",
                                           [](const core::Json& value) -> Result<core::Json> { return value; });
        });
        // Always fails. The page receives its error as a bare string, not as an object.
        m_table.add("fail", core::Pool::Blocking, {}, [](const core::Context&, const core::Args&) -> Result<core::Json> {
            return make_error("Step: the cause");
        });
        // Host services get an event sink that records nothing. The dispatcher runs the table with
        // those services' context on the fixture's runtime.
        m_services = std::make_unique<commands::HostServices>(m_no_events);
        m_dispatcher = std::make_unique<core::Dispatcher>(m_table, m_services->context(), m_runtime);
        m_facilities = make_builtin_facility_handler();

        // Ephemeral, so no cookies or storage carry over between tests.
        m_web_context = webkit_web_context_new_ephemeral();
        register_asset_scheme(m_web_context, m_assets);
        // The first route counts every call that reaches dispatch. Tests use m_dispatched == 0 to
        // prove that refused calls never got this far.
        BridgeRoutes routes{[this](std::string name, core::Payload payload, core::Responder responder) {
                                ++m_dispatched;
                                // A command whose task ends without answering:
                                // its responder goes away on a worker thread.
                                if (name == "drop") {
                                    // The responder is moved into a thread and destroyed there
                                    // without being called. The page's only answer is then the one
                                    // a dropped responder produces: "Command drop ended without an
                                    // answer".
                                    std::thread([dropped = std::move(responder)]() mutable { dropped = nullptr; }).join();
                                    return true;
                                }
                                return m_dispatcher->dispatch_command(std::move(name), std::move(payload),
                                                                      std::move(responder));
                            },
                            m_facilities.get(), "main"};
        frontend::WindowConfig config;
        // The remote page stands for the sign-in host: the one other origin
        // the window may show.
        m_remote.on_request([this](const test::StubRequest&) { return html_reply(m_remote_page); });
        // The navigation rule allows only the app origin and the stub server's base URL. Every
        // other origin is refused, as NavigationsElsewhereAndNewWindowsAreRefused shows.
        m_window = std::make_unique<MainWindow>(m_web_context, config, false,
                                                NavigationRule(std::vector<std::string>{std::string(kAppOrigin), m_remote.base_url()}),
                                                std::move(routes), [](MainWindow&) {});
        // Resolves a label to the window only while it is open and carries that label. An event
        // for any other label, such as "elsewhere", finds no window and is dropped.
        m_events = std::make_unique<WindowEvents>([this](std::string_view label) -> MainWindow* {
            return m_window && m_window->is_open() && m_window->label() == label ? m_window.get() : nullptr;
        });
    }

    void TearDown() override {
        // Releases any blocked hold calls first, so their threads can finish before the dispatcher
        // and window they answer through are destroyed.
        let_held_calls_go();
        // The events go before the window, because their lookup reads m_window.
        m_events.reset();
        m_window.reset();
        if (m_web_context != nullptr)
            g_object_unref(m_web_context);
    }

    void load(const std::string& uri, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        load_with([&] { webkit_web_view_load_uri(m_window->web_view(), uri.c_str()); }, uri, limit);
    }

    // Resets the flag and connects the handler before starting the load, so a quick finish is not
    // missed and an earlier load's finish does not count. The test fails if the load does not
    // finish within limit.
    void load_with(const std::function<void()>& start, const std::string& what,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        m_loaded = false;
        // The + turns the captureless lambda into a plain function pointer, which G_CALLBACK
        // needs.
        const gulong id = g_signal_connect(m_window->web_view(), "load-changed",
                                           G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                               if (event == WEBKIT_LOAD_FINISHED)
                                                   *static_cast<bool*>(flag) = true;
                                           }),
                                           &m_loaded);
        start();
        ASSERT_TRUE(test::spin_until([this] { return m_loaded; }, limit)) << "page did not load: " << what;
        g_signal_handler_disconnect(m_window->web_view(), id);
    }

    // Runs body as an async function in the page and parses its text result as JSON, so page code
    // returns JSON.stringify(...). On failure it records a test error and returns JSON null.
    core::Json page_json(const std::string& body, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto result = test::run_page_function(m_window->web_view(), body, limit);
        EXPECT_TRUE(result.ok) << result.text;
        if (!result.ok)
            return core::Json();
        return core::Json::parse(result.text);
    }

    void let_held_calls_go() {
        std::lock_guard lock(m_hold_mutex);
        m_let_go = true;
        m_hold_changed.notify_all();
    }

    // Read under the lock because hold calls change m_held on worker threads.
    int held() {
        std::lock_guard lock(m_hold_mutex);
        return m_held;
    }

    std::mutex m_hold_mutex;
    std::condition_variable m_hold_changed;
    int m_held = 0;
    // Set once and never cleared. Every hold call after that passes straight through its wait.
    bool m_let_go = false;

    std::shared_ptr<test::TestAssets> m_assets;
    test::StubServer m_remote;
    std::string m_remote_page = "<!doctype html><html><body>remote</body></html>";
    core::CommandTable m_table;
    test::NoEvents m_no_events;
    std::unique_ptr<commands::HostServices> m_services;
    core::Runtime m_runtime;
    std::unique_ptr<core::Dispatcher> m_dispatcher;
    std::unique_ptr<FacilityHandler> m_facilities;
    std::atomic<int> m_dispatched{0};
    WebKitWebContext* m_web_context = nullptr;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<WindowEvents> m_events;
    bool m_loaded = false;
};

// Checks how answers come back. Object keys keep the order they were sent in. Errors arrive as
// bare strings. Command names must match exactly, and facility calls and listen go through the
// facility handler.
TEST_F(ScriptBridgeTest, AnswersWithTheValueInKeyOrderOrTheBareErrorText) {
    // The window's own start page: the manifest's "index.html" at the root.
    load_with([this] { m_window->load_start_page(); }, "the start page");
    // load_start_page turns the manifest's "index.html" into the origin's root, as start_page_url
    // does.
    EXPECT_STREQ(webkit_web_view_get_uri(m_window->web_view()), "quorvend://localhost/");
    const core::Json got = page_json(R"JS(
        const bridge = window.__QUORVEND__;
        const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e, kind: typeof e }));
        const value = await bridge.invoke('echo', { value: { zeta: 1, alpha: [true, null, 'x'], mid: { b: 2, a: 1 } } });
        return JSON.stringify({
          keys: Object.keys(value), midKeys: Object.keys(value.mid), value: value,
          bytes: await bridge.invoke('bytes', { data: [0, 7, 255] }),
          numbers: await bridge.invoke('echo', { value: [0, 7, 255] }),
          badByte: await settle(bridge.invoke('bytes', { data: [1, 256] })),
          failed: await settle(bridge.invoke('fail', {})),
          missing: await settle(bridge.invoke('echo', {})),
          caseDiffers: await settle(bridge.invoke('Echo', { value: 1 })),
          trailingBlank: await settle(bridge.invoke('echo ', { value: 1 })),
          facility: await settle(bridge.invoke('plugin:dialog|open', {})),
          listen: await settle(bridge.listen('oauth-callback', () => {})),
        });
    )JS");
    // The order zeta, alpha, mid is the order sent, not sorted, and the nested object keeps b
    // before a.
    EXPECT_EQ(got["keys"], core::Json::parse(R"(["zeta","alpha","mid"])"));
    EXPECT_EQ(got["midKeys"], core::Json::parse(R"(["b","a"])"));
    EXPECT_EQ(got["value"]["alpha"], core::Json::parse(R"([true,null,"x"])"));
    // Byte arrays: bytes where the command reads bytes, numbers elsewhere.
    EXPECT_EQ(got["bytes"], core::Json::parse("[0,7,255]"));
    EXPECT_EQ(got["numbers"], core::Json::parse("[0,7,255]"));
    // 256 does not fit in a byte. The error names the argument and the command.
    EXPECT_EQ(got["badByte"]["err"],
              "invalid args `data` for command `bytes`: invalid value: integer `256`, expected u8");
    EXPECT_EQ(got["failed"], core::Json::parse(R"({"err":"Step: the cause","kind":"string"})"));
    EXPECT_EQ(got["missing"]["err"], "invalid args `value` for command `echo`: command echo missing required key value");
    // "Echo" and "echo " are both unknown commands. The error quotes the name as sent, trailing
    // blank included.
    EXPECT_EQ(got["caseDiffers"]["err"], "Command Echo not found");
    EXPECT_EQ(got["trailingBlank"]["err"], "Command echo  not found");
    // The dialog facility exists but refuses on this platform, which is different from "not
    // found".
    EXPECT_EQ(got["facility"]["err"], "dialog open is not available on this platform");
    // listen resolves with a numeric id, the same kind of id that event deliveries carry.
    EXPECT_TRUE(got["listen"]["ok"].is_number()) << got.dump();
}

// Uint8Arrays and long arrays of whole numbers 0-255 cross as bytes (over
// the byte channel); the command sees what the text form would give it.
TEST_F(ScriptBridgeTest, BytesCrossTheByteChannelAsBytes) {
    load("quorvend://localhost/");
    int channel_calls = 0;
    // Counts requests whose URI ends in kBridgeCallPath, which are the calls that took the byte
    // channel instead of the message handler.
    const gulong id = g_signal_connect(m_window->web_view(), "resource-load-started",
                                       G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                                      gpointer count) {
                                           if (std::string_view(webkit_web_resource_get_uri(resource))
                                                   .ends_with(kBridgeCallPath))
                                               ++*static_cast<int*>(count);
                                       }),
                                       &channel_calls);
    // Eight calls take the byte channel: asNumbers, asBytes, small, echoed, echoedBig, failed,
    // misplaced and textAnswer. notBytes holds numbers up to 69999, so it goes as text. `big` is
    // 70,000 values from 0 to 255, long enough to cross as bytes.
    const core::Json got = page_json(R"JS(
        const bridge = window.__QUORVEND__;
        const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e, kind: typeof e }));
        const sum = (xs) => { let s = 0; for (const x of xs) s = (s * 31 + x) >>> 0; return s; };
        const big = Array.from({ length: 70000 }, (_, i) => (i * 7) % 256);
        const small = new Uint8Array([0, 7, 255]);
        const asNumbers = await bridge.invoke('bytes', { data: new Uint8Array(big) });
        const asBytes = await bridge.invoke('bytes', { data: big }, { bytesAnswer: true });
        const result = {
          small: await bridge.invoke('bytes', { data: small }),
          numbersIsArray: Array.isArray(asNumbers), numbersSum: sum(asNumbers), numbersLength: asNumbers.length,
          bytesKind: Object.prototype.toString.call(asBytes), bytesSum: sum(asBytes), bigSum: sum(big),
          echoed: await bridge.invoke('echo', { value: { list: ['x', small], n: 1 } }),
          echoedBig: (await bridge.invoke('echo', { value: big })).length,
          notBytes: (await bridge.invoke('echo', { value: Array.from({ length: 70000 }, (_, i) => i) }))[69999],
          failed: await settle(bridge.invoke('fail', { data: small })),
          misplaced: await settle(bridge.invoke('bytes', { other: small })),
          textAnswer: await bridge.invoke('echo', { value: 'text', data: small }, { bytesAnswer: true }),
        };
        return JSON.stringify(result);
    )JS");
    g_signal_handler_disconnect(m_window->web_view(), id);
    EXPECT_EQ(got["small"], core::Json::parse("[0,7,255]"));
    EXPECT_EQ(got["numbersIsArray"], true);
    EXPECT_EQ(got["numbersLength"], 70000);
    // The 32-bit rolling sums stand in for the 70,000 values, which keeps the JSON result small
    // while still catching changed or reordered bytes.
    EXPECT_EQ(got["numbersSum"], got["bigSum"]);
    EXPECT_EQ(got["bytesKind"], "[object Uint8Array]");
    EXPECT_EQ(got["bytesSum"], got["bigSum"]);
    // Where the command reads no bytes they are the numbers again.
    EXPECT_EQ(got["echoed"], core::Json::parse(R"({"list":["x",[0,7,255]],"n":1})"));
    EXPECT_EQ(got["echoedBig"], 70000);
    EXPECT_EQ(got["notBytes"], 69999);
    EXPECT_EQ(got["failed"], core::Json::parse(R"({"err":"Step: the cause","kind":"string"})"));
    // The bytes sit under "other", so the required data key is missing and the command is refused.
    EXPECT_EQ(got["misplaced"]["err"], "invalid args `data` for command `bytes`: command bytes missing required key data");
    // Asking for a byte answer still gives text when the command answers with text.
    EXPECT_EQ(got["textAnswer"], "text");
    // Every call above that carries bytes or asks for them, and no other.
    EXPECT_EQ(channel_calls, 8) << got.dump();

    // A body of several read blocks arrives whole.
    const core::Json large = page_json(R"JS(
        const sent = new Uint8Array(3 * 1048576 + 5).map((_, i) => (i * 13) % 251);
        const back = await window.__QUORVEND__.invoke('bytes', { data: sent }, { bytesAnswer: true });
        return JSON.stringify(back.length === sent.length && back.every((b, i) => b === sent[i]));
    )JS");
    EXPECT_EQ(large, true);
}

// Page code that replaces what the page script could reach while it writes a
// call (toJSON getters, the typed array and text encoder methods, getters for
// the fetch options) sees the page's own values, never the key.
TEST_F(ScriptBridgeTest, KeepsTheKeyFromPageCodeWhileItWritesACall) {
    load("quorvend://localhost/");
    // record replaces a property with a getter that logs each object it is read on. wrap logs the
    // receiver and arguments of each method call. Both are undone in reverse order in finally, so
    // later code in this page is not affected even if a call throws.
    const core::Json got = page_json(R"JS(
        const bridge = window.__QUORVEND__;
        const seen = [];
        const undo = [];
        const record = (holder, name) => {
          const before = Object.getOwnPropertyDescriptor(holder, name);
          Object.defineProperty(holder, name, {
            configurable: true,
            get() { seen.push(this); return before && before.get ? before.get.call(this) : before && before.value; },
          });
          undo.push(() => before ? Object.defineProperty(holder, name, before) : delete holder[name]);
        };
        const wrap = (holder, name) => {
          const original = holder[name];
          holder[name] = function (...values) { seen.push(this, ...values); return original.apply(this, values); };
          undo.push(() => { holder[name] = original; });
        };
        const typed = Object.getPrototypeOf(Uint8Array.prototype);
        record(Object.prototype, 'toJSON');
        record(Array.prototype, 'toJSON');
        record(String.prototype, 'toJSON');
        for (const name of ['headers', 'signal', 'mode', 'credentials', 'cache', 'redirect', 'referrer',
                            'referrerPolicy', 'integrity', 'keepalive', 'window', 'duplex', 'priority'])
          record(Object.prototype, name);
        record(typed, 'length');
        wrap(typed, 'set');
        wrap(TextEncoder.prototype, 'encode');
        let answers;
        try {
          answers = [
            await bridge.invoke('echo', { value: { list: ['x', 1], text: 'y' } }),
            await bridge.invoke('bytes', { data: new Uint8Array([0, 7, 255]) }),
            Array.from(await bridge.invoke('bytes', { data: [1, 2] }, { bytesAnswer: true })),
          ];
        } finally {
          for (const step of undo.reverse()) step();
        }
        // Everything the page's code was handed, as text: objects and arrays
        // by their members, byte arrays as the characters of their bytes.
        const texts = [];
        const visited = new Set();
        const collect = (value) => {
          if (typeof value === 'string') { texts.push(value); return; }
          if (value === null || typeof value !== 'object' || visited.has(value)) return;
          visited.add(value);
          if (ArrayBuffer.isView(value)) {
            texts.push(String.fromCharCode(...new Uint8Array(value.buffer, value.byteOffset, value.byteLength)));
            return;
          }
          for (const name of Reflect.ownKeys(value)) {
            if (typeof name === 'string') texts.push(name);
            const d = Object.getOwnPropertyDescriptor(value, name);
            if (d && 'value' in d) collect(d.value);
          }
        };
        for (const value of seen) collect(value);
        const all = texts.join('\n');
        return JSON.stringify({
          answers: answers,
          seen: seen.length,
          sawArgs: all.includes('list'),
          sawKey: /[0-9a-f]{64}/.test(all) || texts.includes('key'),
        });
    )JS");
    // The answers are correct even with every hook in place.
    EXPECT_EQ(got["answers"], core::Json::parse(R"([{"list":["x",1],"text":"y"},[0,7,255],[1,2]])")) << got.dump();
    // The page's code ran, on the page's own values.
    EXPECT_GT(got["seen"].get<int>(), 0);
    EXPECT_EQ(got["sawArgs"], true);
    // sawKey would be true if any text handed to page code held 64 hex characters, which is the
    // key's form, or the name "key".
    EXPECT_EQ(got["sawKey"], false);
}

// The byte channel checks its caller as the message handler does.
TEST_F(ScriptBridgeTest, RefusesByteChannelCallsWithoutTheKeyOrFromAnotherPage) {
    // Posts straight to the byte channel's path, bypassing the page script. One body has an empty
    // key, and the other is not JSON.
    const std::string post_by_hand = R"JS(
        const post = (body) => fetch('quorvend://localhost/__quorvend__/invoke', { method: 'POST', body: body })
          .then(async (r) => ({ status: r.status, text: await r.text() }), (e) => ({ failed: String(e) }));
        return JSON.stringify({
          noKey: await post(JSON.stringify({ key: '', cmd: 'echo', args: { value: 1 } }) + '\n'),
          notJson: await post('nonsense'),
        });
    )JS";
    load("quorvend://localhost/");
    const core::Json own = page_json(post_by_hand);
    // From the app's own page the refusal comes back as a readable 403 response.
    EXPECT_EQ(own["noKey"], core::Json::parse(
                                R"({"status":403,"text":"Refused a bridge call: it did not come from the application's main frame"})"));
    EXPECT_EQ(own["notJson"], core::Json::parse(R"({"status":403,"text":"Refused a bridge call: the message is not JSON text"})"));
    // A GET to the channel path is not a call, so the scheme answers 404.
    EXPECT_EQ(page_json("return JSON.stringify((await fetch('/__quorvend__/invoke')).status);"), 404);

    load(m_remote.base_url() + "/");
    // The host refuses it (nothing is dispatched), and a page of another
    // origin cannot even read the refusal.
    const core::Json remote = page_json(post_by_hand);
    // The count of zero also covers the own page's two posts, which were refused before dispatch.
    EXPECT_EQ(m_dispatched.load(), 0);
    EXPECT_TRUE(remote["noKey"].contains("failed")) << remote.dump();
    EXPECT_TRUE(remote["notJson"].contains("failed")) << remote.dump();
}

TEST_F(ScriptBridgeTest, ServesASecureContextWithThePolicyAndContentTypeHeaders) {
    load("quorvend://localhost/");
    const core::Json got = page_json(R"JS(
        const answer = await fetch('/data.json');
        return JSON.stringify({
          secure: window.isSecureContext,
          origin: location.origin,
          inlineRan: window.inlineRan === true,
          contentType: answer.headers.get('content-type'),
          body: await answer.text(),
          missing: (await fetch('/nope')).status,
        });
    )JS");
    // A page served over the custom scheme still counts as a secure context, and its origin is the
    // scheme and host alone.
    EXPECT_EQ(got["secure"], true);
    EXPECT_EQ(got["origin"], "quorvend://localhost");
    // The policy arrived as a header: the inline script was blocked.
    EXPECT_EQ(got["inlineRan"], false);
    EXPECT_EQ(got["contentType"], "application/json");
    EXPECT_EQ(got["body"], R"({"b":1,"a":2})");
    // An asset that does not exist is a 404, not an error page with a 200 status.
    EXPECT_EQ(got["missing"], 404);
}

TEST_F(ScriptBridgeTest, RefusesAPageOfAnotherOriginAndDispatchesNothing) {
    test::StubServer& remote = m_remote;
    load(remote.base_url() + "/");
    const core::Json got = page_json(R"JS(
        const channel = window.webkit.messageHandlers.quorvend;
        const message = JSON.stringify({ key: 'guess', cmd: 'echo', args: { value: 1 } });
        const reply = await channel.postMessage(message).then((v) => 'resolved: ' + v, (e) => e.message);
        return JSON.stringify({ global: typeof window.__QUORVEND__, reply: reply });
    )JS");
    // No page script is injected into a page of another origin.
    EXPECT_EQ(got["global"], "undefined");
    // The refusal names the caller's origin, which is the stub's base URL without a trailing
    // slash.
    EXPECT_EQ(got["reply"], "Refused a bridge call from " + remote.base_url() +
                                ": only the application's own page may call the host");
    EXPECT_EQ(m_dispatched.load(), 0);
}

TEST_F(ScriptBridgeTest, NavigationsElsewhereAndNewWindowsAreRefused) {
    test::StubServer elsewhere;
    elsewhere.on_request([](const test::StubRequest&) { return html_reply("<!doctype html><p>elsewhere</p>"); });
    load("quorvend://localhost/");
    const std::string target = elsewhere.base_url() + "/";

    // From the page, from a link to a new window, and from the host itself.
    page_json("location.href = " + core::Json(target).dump() + "; return 'null';");
    // A refused navigation sends no load event to wait for, so the test sleeps instead.
    test::spin_for(std::chrono::milliseconds(500));
    const core::Json opened = page_json("const w = window.open(" + core::Json(target).dump() + ");"
                                        "const a = document.createElement('a'); a.href = " + core::Json(target).dump() +
                                        ";"
                                        "a.target = '_blank'; document.body.appendChild(a); a.click();"
                                        "return JSON.stringify(w === null);");
    // window.open returns null, so no new window was made.
    EXPECT_EQ(opened, true);
    webkit_web_view_load_uri(m_window->web_view(), target.c_str());
    test::spin_for(std::chrono::milliseconds(1000));

    EXPECT_STREQ(webkit_web_view_get_uri(m_window->web_view()), "quorvend://localhost/");
    EXPECT_EQ(page_json("return JSON.stringify(location.href);"), "quorvend://localhost/");
    // The refusal happens before any request is sent, so the stub server saw none.
    EXPECT_TRUE(elsewhere.requests().empty()) << "a refused navigation sent a request";

    // The sign-in host's page loads.
    load(m_remote.base_url() + "/");
    // The sign-in host is the one other origin the navigation rule lets in.
    EXPECT_EQ(webkit_web_view_get_uri(m_window->web_view()), m_remote.base_url() + "/");
}

TEST_F(ScriptBridgeTest, RefusesNestedFramesAndMessagesWithoutTheInjectedKey) {
    load("quorvend://localhost/");
    const core::Json got = page_json(R"JS(
        const frame = document.querySelector('iframe');
        if (frame.contentDocument.readyState !== 'complete')
          await new Promise((done) => frame.addEventListener('load', done, { once: true }));
        const inner = frame.contentWindow;
        const message = JSON.stringify({ key: '', cmd: 'echo', args: { value: 1 } });
        const fromFrame = await inner.webkit.messageHandlers.quorvend.postMessage(message)
          .then((v) => 'resolved: ' + v, (e) => e.message);
        const byHand = await window.webkit.messageHandlers.quorvend.postMessage(message)
          .then((v) => 'resolved: ' + v, (e) => e.message);
        return JSON.stringify({ frameGlobal: typeof inner.__QUORVEND__, fromFrame: fromFrame, byHand: byHand });
    )JS");
    // The page script is injected into the main frame only.
    EXPECT_EQ(got["frameGlobal"], "undefined");
    const std::string refusal = "Refused a bridge call: it did not come from the application's main frame";
    EXPECT_EQ(got["fromFrame"], refusal);
    // A main-frame post with an empty key gets the same refusal as the frame's post, so the text
    // does not reveal which check failed.
    EXPECT_EQ(got["byHand"], refusal);
    EXPECT_EQ(m_dispatched.load(), 0);
}

TEST_F(ScriptBridgeTest, DeliversEventPayloadsAsDataNeverAsScript) {
    load("quorvend://localhost/");
    const core::Json registered = page_json(R"JS(
        window.received = [];
        const id = await window.__QUORVEND__.listen('oauth-callback', (e) => window.received.push(e));
        window.otherId = await window.__QUORVEND__.listen('other-event', (e) => window.received.push(e));
        return JSON.stringify(id);
    )JS");
    ASSERT_TRUE(registered.is_number());

    // Each payload would break out of a script string if it were pasted into script text: quotes,
    // a closing script tag, a trailing backslash, and the two Unicode line and paragraph
    // separators.
    const std::vector<core::Json> payloads = {
        core::Json("thequorvend://auth/callback?code=A&state=B"),
        core::Json("\"); window.pwned = 1; (\""),
        core::Json("</script><script>window.pwned = 1</script>"),
        core::Json("'; window.pwned = 1; '\\"),
        core::Json::parse(R"({"zeta":"\u2028\u2029","alpha":[1,{"b":null}]})"),
    };
    for (const auto& payload : payloads)
        m_events->emit("main", "oauth-callback", payload);
    // This label has no window, so the event is dropped and never reaches the page.
    m_events->emit("elsewhere", "oauth-callback", core::Json("to a window that does not exist"));

    const auto count = [this] {
        const auto result = test::run_page_function(m_window->web_view(), "return String(window.received.length);");
        return result.ok ? std::stoi(result.text) : -1;
    };
    // Waits for at least all the payloads, then 200 ms more for any extra delivery, so the exact
    // count check below is meaningful.
    ASSERT_TRUE(test::spin_until([&] { return count() >= static_cast<int>(payloads.size()); }));
    test::spin_for(std::chrono::milliseconds(200));
    const core::Json got = page_json(R"JS(
        return JSON.stringify({ pwned: typeof window.pwned, received: window.received });
    )JS");
    EXPECT_EQ(got["pwned"], "undefined");
    ASSERT_EQ(got["received"].size(), payloads.size()) << got.dump();
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(got["received"][i]["event"], "oauth-callback");
        EXPECT_EQ(got["received"][i]["id"], registered);
        // Compared as JSON text, so the key order (zeta before alpha) must survive the delivery
        // too.
        EXPECT_EQ(core::to_json_text(got["received"][i]["payload"]), core::to_json_text(payloads[i]));
    }

    // After unlisten nothing more arrives for that handler.
    page_json(R"JS(
        await window.__QUORVEND__.unlisten('oauth-callback', )JS" + core::to_json_text(registered) + R"JS();
        window.received = [];
        return 'null';
    )JS");
    // "late" goes to the removed handler and "marker" to the one still listening. Once the marker
    // has arrived, the extra 200 ms shows that "late" never will.
    m_events->emit("main", "oauth-callback", core::Json("late"));
    m_events->emit("main", "other-event", core::Json("marker"));
    ASSERT_TRUE(test::spin_until([&] { return count() >= 1; }));
    test::spin_for(std::chrono::milliseconds(200));
    const core::Json after = page_json("return JSON.stringify(window.received.map((e) => e.payload));");
    EXPECT_EQ(after, core::Json::parse(R"(["marker"])"));
}

TEST_F(ScriptBridgeTest, EventsDoNotReachAPageOfAnotherOrigin) {
    // The remote page fakes a __deliver function. If events were delivered by calling whatever
    // __QUORVEND__ exists in the page, `received` would fill.
    m_remote_page = "<!doctype html><html><body><script>"
                    "window.received = [];"
                    "window.__QUORVEND__ = { __deliver: (e, p) => window.received.push(p) };"
                    "</script></body></html>";
    load(m_remote.base_url() + "/");
    m_events->emit("main", "oauth-callback", core::Json("thequorvend://auth/callback?code=secret"));
    test::spin_for(std::chrono::milliseconds(500));
    const core::Json got = page_json("return JSON.stringify(window.received);");
    EXPECT_EQ(got, core::Json::array());
}

// `settled` holds one {ok: {n, text: "held n"}} per held call, each n from 0
// to `held` - 1 once.
void expect_each_held_call_answered(const core::Json& settled, int held) {
    // Each answer must carry ok with n in range and the matching text. Marking n and counting the
    // marks shows that every n from 0 to held - 1 appeared.
    std::vector<bool> seen(static_cast<std::size_t>(held), false);
    for (const auto& answer : settled) {
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        const int n = answer["ok"]["n"].get<int>();
        ASSERT_TRUE(n >= 0 && n < held) << answer.dump();
        EXPECT_EQ(answer["ok"]["text"], "held " + std::to_string(n));
        seen[static_cast<std::size_t>(n)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), held);
}

// Calls held for many seconds (well past the second in which WebKit keeps
// what it made for a message), while other calls come and go and events
// arrive, then answered all at once; a call whose responder is dropped on a
// worker thread without an answer is rejected, not left hanging.
TEST_F(ScriptBridgeTest, HeldCallsAnswerAtOnceBesideEventsAndDroppedResponders) {
    constexpr int kHeld = 40;
    load("quorvend://localhost/");
    page_json(R"JS(
        const bridge = window.__QUORVEND__;
        window.events = 0;
        await bridge.listen('tick', () => { window.events += 1; });
        window.settled = [];
        const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
        for (let i = 0; i < )JS" + std::to_string(kHeld) + R"JS(; ++i)
          settle(bridge.invoke('hold', { value: { n: i, text: 'held ' + i } })).then((r) => window.settled.push(r));
        window.dropped = null;
        settle(bridge.invoke('drop', {})).then((r) => { window.dropped = r; });
        // Calls that come and go while the others are held.
        window.between = 0;
        window.churn = (async () => {
          while (!window.stopChurn) {
            const got = await bridge.invoke('echo', { value: { round: window.between } });
            if (got.round === window.between) window.between += 1;
          }
        })();
        return 'null';
    )JS");
    // Waits until all 40 calls are inside the command at once, each blocked on the fixture's lock.
    ASSERT_TRUE(test::spin_until([&] { return held() == kHeld; }, std::chrono::seconds(60))) << held();

    const auto page_number = [this](const char* expression) {
        const auto result = test::run_page_function(m_window->web_view(), std::string("return String(") + expression + ");");
        return result.ok ? std::stoi(result.text) : -1;
    };
    // Events pushed from worker threads while the calls pend.
    std::vector<std::thread> senders;
    // Four threads send 25 events each, which is the 100 that the page count below must reach.
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([this, i] {
            for (int j = 0; j < 25; ++j)
                m_events->emit("main", "tick", core::Json{{"from", i}, {"n", j}});
        });
    for (auto& sender : senders)
        sender.join();
    ASSERT_TRUE(test::spin_until([&] { return page_number("window.events") == 100; }, std::chrono::seconds(60)));
    // Held for well past WebKit's second, with calls answered all along.
    const auto held_since = std::chrono::steady_clock::now();
    // Requires both 20 seconds held and at least 50 echo rounds, so calls kept being answered
    // while the held ones waited.
    ASSERT_TRUE(test::spin_until(
        [&] {
            return std::chrono::steady_clock::now() - held_since >= std::chrono::seconds(20) &&
                   page_number("window.between") >= 50;
        },
        std::chrono::seconds(120)));
    // None of the held calls has answered early.
    EXPECT_EQ(page_number("window.settled.length"), 0);
    // The dropped call is rejected while the others still wait.
    ASSERT_TRUE(test::spin_until([&] { return page_number("window.dropped === null ? 0 : 1") == 1; }));

    let_held_calls_go();
    ASSERT_TRUE(test::spin_until([&] { return page_number("window.settled.length") == kHeld; },
                                 std::chrono::seconds(60)));
    const core::Json got = page_json(R"JS(
        window.stopChurn = true;
        await window.churn;
        return JSON.stringify({ settled: window.settled, dropped: window.dropped });
    )JS");
    // All 40 answers arrive once they are let go, each with its own n and text.
    expect_each_held_call_answered(got["settled"], kHeld);
    EXPECT_EQ(got["dropped"], core::Json::parse(R"({"err":"Command drop ended without an answer"})"));
}

// Calls held through a quiet spell, then answered. With no page traffic for a
// while WebKit lets go of the JavaScript context it shares for the page's
// messages, and later, idle again, tears down the machine behind it: the
// answers must leave nothing of theirs in the old machine for that teardown
// to touch. A stray read of freed memory rarely shows natively, so CTest runs
// this case under valgrind memcheck (tests/CMakeLists.txt). The two quiet
// spells are the condition under test and so are timed; every other wait has
// a limit that only ends a hang, generous enough for valgrind's slowness.
TEST_F(ScriptBridgeTest, CallsHeldThroughAQuietSpellAnswerWithoutTouchingFreedMemory) {
    // Three held calls and ten echoes afterwards. kHang only ends a hang and does not time the
    // test.
    constexpr int kHeld = 3;
    constexpr int kEchoes = 10;
    constexpr auto kHang = std::chrono::minutes(5);
    load("quorvend://localhost/", kHang);
    page_json(R"JS(
        const bridge = window.__QUORVEND__;
        window.settled = [];
        for (let i = 0; i < )JS" + std::to_string(kHeld) + R"JS(; ++i)
          bridge.invoke('hold', { value: { n: i, text: 'held ' + i } })
            .then((v) => window.settled.push({ ok: v }), (e) => window.settled.push({ err: e }));
        return 'null';
    )JS",
              kHang);
    // All three calls must be blocked before the quiet spell starts, or the spell would not cover
    // them.
    ASSERT_TRUE(test::spin_until([&] { return held() == kHeld; }, kHang)) << held();

    // Quiet: nothing reaches the page while the calls are held.
    test::spin_for(std::chrono::seconds(25));
    // The answers are sent only after 25 quiet seconds, so they go to a page whose message context
    // may have been released.
    let_held_calls_go();
    const auto settled = [this, kHang] {
        const auto result = test::run_page_function(m_window->web_view(), "return String(window.settled.length);", kHang);
        return result.ok ? std::stoi(result.text) : -1;
    };
    ASSERT_TRUE(test::spin_until([&] { return settled() == kHeld; }, kHang));
    // Echoes after the held answers show that the bridge still carries calls both ways, with
    // varied keys and lengths.
    const core::Json got = page_json(R"JS(
        const bridge = window.__QUORVEND__;
        let echoed = 0;
        for (let i = 0; i < )JS" + std::to_string(kEchoes) + R"JS(; ++i) {
          const v = await bridge.invoke('echo', { value: { i: i, ['k' + i]: 'v'.repeat(i) } });
          if (v.i === i && v['k' + i] === 'v'.repeat(i)) echoed += 1;
        }
        return JSON.stringify({ echoed: echoed, settled: window.settled });
    )JS",
                                     kHang);
    EXPECT_EQ(got["echoed"], kEchoes) << got.dump();
    // The held answers arrive whole after the quiet spell. The final 40-second spin that follows
    // gives the idle teardown time to run while the test is still alive.
    expect_each_held_call_answered(got["settled"], kHeld);

    // Quiet again, long enough for WebKit's idle teardown of the old machine.
    test::spin_for(std::chrono::seconds(40));
}

}  // namespace
}  // namespace qv::app
