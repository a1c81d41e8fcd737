#pragma once

// One native window with its web view, as the manifest declares it (window
// `main`: 1400 x 900, centred, at least 1000 x 700), with the script bridge
// installed on its view.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app_rules/navigation_rule.h"
#include "app/script_bridge.h"
#include "frontend/app_context.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace qv::app {

class MainWindow {
public:
    // `automation`: the view is created controlled by automation (a
    // WebDriver session drives it). `navigation`: the documents the view may
    // show; it opens no other window. `on_closed` runs on the main thread
    // once the native window is gone.
    MainWindow(WebKitWebContext* context, const frontend::WindowConfig& config, bool automation,
               NavigationRule navigation, BridgeRoutes routes, std::function<void(MainWindow&)> on_closed);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    const std::string& label() const { return m_label; }
    bool is_open() const { return m_window != nullptr; }
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }

    // Loads the manifest's page from the application's origin.
    void load_start_page();
    // Hands one event to the page's listeners: `payload_json` travels as a
    // function argument and is parsed by the page, never as script source.
    // Only a document of the application's origin receives events.
    void deliver_event(std::string_view event, const std::string& payload_json);
    void present();

private:
    static void on_destroy(void* widget, void* self);
    static void on_view_close(void* view, void* self);
    static int on_decide_policy(void* view, void* decision, int type, void* self);

    std::string m_label;
    std::string m_start_url;
    NavigationRule m_navigation;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::unique_ptr<ScriptBridge> m_bridge;
    std::function<void(MainWindow&)> m_on_closed;
    unsigned long m_destroy_id = 0;
};

// quorvend://localhost/ for "index.html" (the root document is served for
// "/"), else quorvend://localhost/<page>.
std::string start_page_url(std::string_view page);

}  // namespace qv::app
