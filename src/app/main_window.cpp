/*
 * Builds one GTK toplevel around a WebKit view and ties the two lifetimes together. The
 * constructor prepares a user content manager with the script bridge and frame guard, creates the
 * view on it, then connects view signals and builds the window around the view. Destroying the
 * native window clears both pointers, detaches the bridge and tells the owner; the destructor does
 * the same teardown itself and disconnects the destroy handler first, so the owner's callback
 * never runs for a window being deleted. decide-policy drops every new-window request and any
 * navigation the rule refuses.
 */
#include "app/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_rules/bridge_message.h"
#include "app/frame_guard.h"
#include "app/gpu_render_node.h"
#include "app/page_script.h"
#include "app/script_dialogs.h"
#include "app/thread_check.h"

namespace qv::app {

namespace {

// Back and Forward load the document afresh: a document from the page cache
// would come back as it was left (an old theme, stale times, a signed-in
// screen after sign-out), and nothing of the page would run again.
void load_every_history_step_fresh(WebKitWebView* view) {
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
}

}  // namespace

// Leading slashes are stripped before the comparison: "index.html" and "/index.html" give the
// origin followed by "/", "//about.html" gives origin + "/about.html", while "sub/index.html" is
// kept whole.
std::string start_page_url(std::string_view page) {
    std::string url = std::string(kAppOrigin) + "/";
    while (page.starts_with('/'))
        page.remove_prefix(1);
    if (page != "index.html")
        url += page;
    return url;
}

MainWindow::MainWindow(WebKitWebContext* context, const frontend::WindowConfig& config, bool automation,
                       NavigationRule navigation, BridgeRoutes routes, std::function<void(MainWindow&)> on_closed)
    : m_label(config.label),
      m_start_url(start_page_url(config.url)),
      m_navigation(std::move(navigation)),
      m_on_closed(std::move(on_closed)) {
    QV_MAIN_THREAD_ONLY();
    // Bridge and frame guard are installed on the content manager before the view exists, so their
    // scripts are in place for the very first load.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    routes.window_label = m_label;
    m_bridge = std::make_unique<ScriptBridge>(content, std::move(routes));
    install_frame_guard(content);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    // The view holds its own reference to the content manager, so ours is released here.
    g_object_unref(content);
    load_every_history_step_fresh(m_view);
    // Without a GPU, GL is Mesa's software rasteriser: the view draws on the
    // CPU instead, with no compositor and no GL painting threads.
    if (!has_gpu_render_node())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(m_view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Attached only after the view exists; attach(nullptr) below undoes it on both the destroy and
    // destructor paths.
    m_bridge->attach(m_view);
    // The driver ends its session by closing the view: the window goes with it.
    g_signal_connect(m_view, "close", G_CALLBACK(&MainWindow::on_view_close), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, config.title.c_str());
    gtk_window_set_default_size(m_window, static_cast<gint>(config.width), static_cast<gint>(config.height));
    GdkGeometry limits{};
    limits.min_width = static_cast<gint>(config.min_width);
    limits.min_height = static_cast<gint>(config.min_height);
    // Only the minimum size is hinted; the default size from the config remains freely resizable
    // above it.
    gtk_window_set_geometry_hints(m_window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (config.center)
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    show_script_dialogs_as_own(m_view, m_window, config.title);
    // The handler id is kept so the destructor can disconnect exactly this handler before
    // destroying the window itself.
    m_destroy_id = g_signal_connect(m_window, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);
    gtk_widget_show_all(GTK_WIDGET(m_window));
}

MainWindow::~MainWindow() {
    QV_MAIN_THREAD_ONLY();
    // While the view still exists: the bridge takes itself off it.
    m_bridge->attach(nullptr);
    if (m_view != nullptr)
        g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_window != nullptr) {
        // Without this disconnect, gtk_widget_destroy below would run on_destroy and the owner's
        // closed callback in the middle of this destructor.
        g_signal_handler_disconnect(m_window, m_destroy_id);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
}

void MainWindow::load_start_page() {
    QV_MAIN_THREAD_ONLY();
    if (m_view != nullptr)
        webkit_web_view_load_uri(m_view, m_start_url.c_str());
}

void MainWindow::deliver_event(std::string_view event, const std::string& payload_json) {
    QV_MAIN_THREAD_ONLY();
    if (m_view == nullptr)
        return;
    // A page of another origin the window navigated to gets nothing: the
    // redirect URL of a sign-in is for the application's page only.
    const char* uri = webkit_web_view_get_uri(m_view);
    // The URI is null before anything loads, and then nothing is delivered either.
    if (uri == nullptr || origin_of(uri) != kAppOrigin)
        return;
    // The dictionary keys become the function's parameter names, matching the event and payload
    // identifiers used in kDeliverEventBody.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(std::string(event).c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    // Fire and forget: no world, no cancellable and no callback, so any result or script error is
    // discarded.
    webkit_web_view_call_async_javascript_function(m_view, kDeliverEventBody.data(),
                                                   static_cast<gssize>(kDeliverEventBody.size()),
                                                   g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
}

void MainWindow::present() {
    QV_MAIN_THREAD_ONLY();
    if (m_window != nullptr)
        gtk_window_present(m_window);
}

void MainWindow::on_destroy(void*, void* self) {
    QV_MAIN_THREAD_ONLY();
    auto* window = static_cast<MainWindow*>(self);
    // Handlers on the view are removed so no later view signal reaches this object through a
    // dangling window.
    if (window->m_view != nullptr)
        g_signal_handlers_disconnect_by_data(window->m_view, window);
    // Null pointers make is_open false and turn load_start_page, deliver_event and present into
    // no-ops from here on.
    window->m_window = nullptr;
    window->m_view = nullptr;
    window->m_bridge->attach(nullptr);
    // Runs last, after the state is consistent, because the callback may quit the main loop.
    if (window->m_on_closed)
        window->m_on_closed(*window);
}

int MainWindow::on_decide_policy(void*, void* decision, int type, void* self) {
    QV_MAIN_THREAD_ONLY();
    auto* window = static_cast<MainWindow*>(self);
    auto* policy = static_cast<WebKitPolicyDecision*>(decision);
    switch (static_cast<WebKitPolicyDecisionType>(type)) {
    // Every request for a new window, such as a script calling window.open or a link with a
    // target, is refused.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(policy);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(policy));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // TRUE means the decision was handled here (ignored); FALSE leaves it to WebKit's default.
        // A null URI counts as refused.
        if (uri != nullptr && window->m_navigation.allows(uri))
            return FALSE;  // WebKit goes on as it would
        webkit_policy_decision_ignore(policy);
        return TRUE;
    }
    // Response decisions and any other type fall through to WebKit's default handling.
    default:
        return FALSE;
    }
}

void MainWindow::on_view_close(void*, void* self) {
    QV_MAIN_THREAD_ONLY();
    auto* window = static_cast<MainWindow*>(self);
    // Destroying the native window goes through on_destroy, so a driver closing the view ends up
    // notifying the owner like a user close does.
    if (window->m_window != nullptr)
        gtk_widget_destroy(GTK_WIDGET(window->m_window));
}

}  // namespace qv::app
