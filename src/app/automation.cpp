#include "app/automation.h"
#include "app/thread_check.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

namespace qv::app {

namespace {

struct AutomationState {
    std::string version;
    std::function<WebKitWebView*()> view_for_session;
    std::function<void()> on_session_end;
};

void free_state(gpointer data, GClosure*) { delete static_cast<AutomationState*>(data); }

// "1.2.3" -> 1, 2, 3; missing parts are 0.
void parse_version(const std::string& text, guint64 parts[3]) {
    const char* cursor = text.c_str();
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        parts[i] = std::strtoull(cursor, &end, 10);
        if (end == cursor || *end != '.') {
            for (int j = i + 1; j < 3; ++j)
                parts[j] = 0;
            return;
        }
        cursor = end + 1;
    }
}

// Its own copy of the callback: the session can outlive the context's
// signal data when the context itself goes first.
void on_session_finalized(gpointer data, GObject*) {
    QV_MAIN_THREAD_ONLY();
    std::unique_ptr<std::function<void()>> on_end(static_cast<std::function<void()>*>(data));
    if (*on_end)
        (*on_end)();
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    QV_MAIN_THREAD_ONLY();
    return static_cast<AutomationState*>(data)->view_for_session();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    QV_MAIN_THREAD_ONLY();
    auto* state = static_cast<AutomationState*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kAutomationApplicationName);
    guint64 version[3] = {0, 0, 0};
    parse_version(state->version, version);
    webkit_application_info_set_version(info, version[0], version[1], version[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), state);
    // The web context holds the session's only reference until the session
    // closes: when the driver ends it or its connection drops. Its end is
    // the end of the app.
    g_object_weak_ref(G_OBJECT(session), on_session_finalized, new std::function<void()>(state->on_session_end));
}

}  // namespace

void enable_automation(WebKitWebContext* context, std::string version,
                       std::function<WebKitWebView*()> view_for_session, std::function<void()> on_session_end) {
    QV_MAIN_THREAD_ONLY();
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_automation_started),
        new AutomationState{std::move(version), std::move(view_for_session), std::move(on_session_end)},
        free_state, GConnectFlags{});
}

}  // namespace qv::app
