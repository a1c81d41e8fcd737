// The dialogs a person meets in the plain window (no WebDriver session), on
// the test display: the page's alert, confirm and prompt as the app's own
// message dialogs (title, modal to window `main`, the page's text, the
// answer back in the page), and a file input's file chooser.
#include <gtest/gtest.h>

#include <memory>

#include "app/asset_scheme.h"
#include "app_rules/bridge_message.h"
#include "app/main_window.h"
#include "window_harness.h"

namespace qv::app {
namespace {

// Each test gets a fresh ephemeral web context that serves TestAssets through the asset scheme,
// and a MainWindow whose page has finished loading, so a test can raise dialogs from script at
// once.
class WindowDialogsTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no GTK call runs without a display.
        ASSERT_TRUE(test::start_gtk()) << "needs a display: run under scripts/with-test-services.sh";
        m_assets = std::make_shared<test::TestAssets>();
        // The file input is only for the file chooser test; script dialogs need no markup.
        m_assets->add("/",
                      "<!doctype html><html><head><title>t</title></head><body>"
                      "<input type=\"file\" accept=\"image/png\"></body></html>");
        m_web_context = webkit_web_context_new_ephemeral();
        register_asset_scheme(m_web_context, m_assets);
        // The handler returns false for every message; these tests send none.
        BridgeRoutes routes{[](std::string, core::Payload, core::Responder) { return false; }, nullptr, "main"};
        m_window = std::make_unique<MainWindow>(m_web_context, frontend::WindowConfig{}, false,
                                                NavigationRule(std::vector<std::string>{std::string(kAppOrigin)}),
                                                std::move(routes), [](MainWindow&) {});
        bool loaded = false;
        // The handler sets the flag only on WEBKIT_LOAD_FINISHED. Because `loaded` lives on
        // SetUp's stack, the handler is disconnected before SetUp returns, so no later load event
        // can write to it.
        const gulong id = g_signal_connect(m_window->web_view(), "load-changed",
                                           G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                               if (event == WEBKIT_LOAD_FINISHED)
                                                   *static_cast<bool*>(flag) = true;
                                           }),
                                           &loaded);
        webkit_web_view_load_uri(m_window->web_view(), "quorvend://localhost/");
        // spin_until drives the GTK main loop, which is what delivers load-changed; it gives up
        // after its default 20 s.
        ASSERT_TRUE(test::spin_until([&] { return loaded; })) << "the page did not load";
        g_signal_handler_disconnect(m_window->web_view(), id);
    }

    void TearDown() override {
        // The window goes before the context it was built on. The null check covers a SetUp that
        // stopped before the context was made.
        m_window.reset();
        if (m_web_context != nullptr)
            g_object_unref(m_web_context);
    }

    // The first shown toplevel of `type` other than window `main`.
    GtkWindow* shown(GType type) const {
        GtkWindow* found = nullptr;
        GList* all = gtk_window_list_toplevels();
        // The visibility check skips dialogs that stay in the toplevel list after being hidden.
        // The main window is left out so a type it also has can't match it.
        for (GList* item = all; item != nullptr && found == nullptr; item = item->next)
            if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
                GTK_WINDOW(item->data) != m_window->gtk_window())
                found = GTK_WINDOW(item->data);
        // The list holds no references to the windows, so only the list itself is freed.
        g_list_free(all);
        return found;
    }

    GtkWindow* wait_for(GType type) const {
        GtkWindow* dialog = nullptr;
        // The search assigns inside the predicate so the window found comes back out; on timeout
        // it stays null and callers assert on that.
        test::spin_until([&] { return (dialog = shown(type)) != nullptr; });
        return dialog;
    }

    // Runs `script` in the page without waiting for it: a dialog holds the
    // page's script until it is answered.
    void start_in_page(const std::string& script) {
        // With no callback the script's value is dropped and the call returns at once, leaving the
        // main loop free while a dialog holds the script.
        webkit_web_view_evaluate_javascript(m_window->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    std::string page_text(const std::string& body) {
        const auto result = test::run_page_function(m_window->web_view(), body);
        // EXPECT rather than ASSERT: a fatal assertion cannot return a value. On failure the error
        // or "timed out" is returned, so the caller's comparison fails too.
        EXPECT_TRUE(result.ok) << result.text;
        return result.text;
    }

    std::shared_ptr<test::TestAssets> m_assets;
    WebKitWebContext* m_web_context = nullptr;
    std::unique_ptr<MainWindow> m_window;
};

// Depth-first search for the first GtkEntry, descending only through containers; null when there
// is none.
GtkWidget* entry_in(GtkWidget* widget) {
    if (GTK_IS_ENTRY(widget))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr && found == nullptr; item = item->next)
        found = entry_in(GTK_WIDGET(item->data));
    g_list_free(children);
    return found;
}

TEST_F(WindowDialogsTest, ScriptDialogsAreTheAppsOwnModalToMainWithThePagesText) {
    struct Case {
        const char* call;     // run in the page; its value lands in window.answer
        const char* message;  // what the dialog says
        int response;         // the button pressed
        const char* typed;    // typed into a prompt first
        const char* answer;   // window.answer as JSON
    };
    const Case cases[] = {
        {"alert('Login failed: Invalid state parameter')", "Login failed: Invalid state parameter", GTK_RESPONSE_OK,
         nullptr, "null"},
        {"confirm('Delete the capture?')", "Delete the capture?", GTK_RESPONSE_OK, nullptr, "true"},
        {"confirm('Delete the capture?')", "Delete the capture?", GTK_RESPONSE_CANCEL, nullptr, "false"},
        {"prompt('Name of the frame', 'Desktop')", "Name of the frame", GTK_RESPONSE_OK, "Landing page",
         "\"Landing page\""},
        {"prompt('Name of the frame', 'Desktop')", "Name of the frame", GTK_RESPONSE_CANCEL, nullptr, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Resetting the marker, and waiting for the page to answer, keeps the previous case's
        // value from satisfying the wait below.
        page_text("window.answer = 'waiting'; return 'ready';");
        start_in_page(std::string("window.answer = ") + c.call + " ?? null;");
        GtkWindow* dialog = wait_for(GTK_TYPE_MESSAGE_DIALOG);
        ASSERT_NE(dialog, nullptr) << "no dialog opened";
        EXPECT_STREQ(gtk_window_get_title(dialog), "The Quorvend Desktop");
        EXPECT_EQ(gtk_window_get_transient_for(dialog), m_window->gtk_window());
        EXPECT_TRUE(gtk_window_get_modal(dialog));
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        EXPECT_STREQ(text, c.message);
        g_free(text);
        if (c.typed != nullptr) {
            GtkWidget* entry = entry_in(GTK_WIDGET(dialog));
            ASSERT_NE(entry, nullptr);
            // The prompt's default value shows in the entry before the test types over it.
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "Desktop");
            gtk_entry_set_text(GTK_ENTRY(entry), c.typed);
        }
        gtk_dialog_response(GTK_DIALOG(dialog), c.response);
        // The answer reaches the page through the main loop, so the test spins until the marker
        // changes, then reads it again to compare.
        ASSERT_TRUE(
            test::spin_until([&] { return page_text("return JSON.stringify(window.answer);") != "\"waiting\""; }));
        EXPECT_EQ(page_text("return JSON.stringify(window.answer);"), c.answer);
        // An answered dialog must be hidden or gone, or the next case's wait_for could find it.
        EXPECT_EQ(shown(GTK_TYPE_MESSAGE_DIALOG), nullptr);
    }
}

// A dialog still open when the window goes answers nothing and leaves
// nothing behind.
TEST_F(WindowDialogsTest, ADialogOpenWhenTheWindowClosesGoesWithIt) {
    start_in_page("alert('still open');");
    ASSERT_NE(wait_for(GTK_TYPE_MESSAGE_DIALOG), nullptr);
    // The alert is still open and blocking its script when the window is destroyed.
    m_window.reset();
    const auto dialogs_left = [] {
        GList* all = gtk_window_list_toplevels();
        int count = 0;
        for (GList* item = all; item != nullptr; item = item->next)
            count += GTK_IS_MESSAGE_DIALOG(item->data) ? 1 : 0;
        g_list_free(all);
        return count;
    };
    // Every message dialog counts, hidden or not, so a hidden leftover still fails.
    EXPECT_TRUE(test::spin_until([&] { return dialogs_left() == 0; }));
}

TEST_F(WindowDialogsTest, AFileInputOpensTheDesktopsFileChooser) {
    // The page function returns right after the click; the chooser opens later, so wait_for polls
    // for it.
    page_text("document.querySelector('input').click(); return 'clicked';");
    GtkWindow* chooser = wait_for(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(chooser, nullptr) << "no file chooser opened";
    EXPECT_EQ(gtk_window_get_transient_for(chooser), m_window->gtk_window());
    // Cancelling answers the chooser before TearDown destroys its window.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
}

}  // namespace
}  // namespace qv::app
