/*
 * Builds the running application from the process arguments and runs it on the GTK main thread.
 * read_launch_options keeps every argument and notes the automation flag; Application then holds
 * the facilities, handlers and the window table. run stores the context, starts the facilities,
 * brings up GTK under X11, makes one web context with storage named after the application, hands
 * that context to automation support when a session is wanted, creates the windows, runs the setup
 * hook and enters the main loop. Each window reports its close through on_window_closed, which
 * leaves the loop once no window is open.
 */
#include "app/gtk_application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>

#include "app/asset_scheme.h"
#include "app/downloads.h"
#include "app/main_thread.h"
#include "app/main_window.h"
#include "app/thread_check.h"

namespace qv::app {

LaunchOptions read_launch_options(int argc, char** argv, AutomationSupport automation_support) {
    LaunchOptions launch;
    launch.automation_support = automation_support;
    // Program path included, and a null entry becomes an empty string so the list keeps argc
    // entries. The flag is never matched at index 0, and only counts when automation support was
    // given: "prog --automation" with no support gives automation false and both arguments in
    // args.
    for (int i = 0; i < argc; ++i) {
        launch.args.emplace_back(argv[i] != nullptr ? argv[i] : "");
        if (i > 0 && automation_support != nullptr && launch.args.back() == kAutomationFlag)
            launch.automation = true;
    }
    return launch;
}

// The events object resolves labels through window(), so it only ever reaches windows that are
// still open.
Application::Application(LaunchOptions launch)
    : m_launch(std::move(launch)),
      m_facility_handler(make_builtin_facility_handler()),
      m_events(std::make_unique<WindowEvents>([this](std::string_view label) { return window(label); })) {}

// Windows go first, destroying their views, and only then is the reference on the web context they
// were created with dropped; the context is null if run never got past the display check.
Application::~Application() {
    QV_MAIN_THREAD_ONLY();
    m_windows.clear();
    if (m_web_context != nullptr)
        g_object_unref(m_web_context);
}

void Application::add_facility(std::unique_ptr<Facility> facility) { m_facilities.push_back(std::move(facility)); }

// Linear search in registration order: with two facilities of the same name the first one wins,
// and an unknown name gives nullptr.
Facility* Application::facility(std::string_view name) const {
    for (const auto& facility : m_facilities)
        if (facility->name() == name)
            return facility.get();
    return nullptr;
}

std::vector<std::string> Application::facility_names() const {
    std::vector<std::string> names;
    for (const auto& facility : m_facilities)
        names.emplace_back(facility->name());
    return names;
}

void Application::set_command_handler(core::CommandHandler handler) { m_commands = std::move(handler); }
void Application::set_setup_hook(SetupHook hook) { m_setup = std::move(hook); }
void Application::set_facility_handler(std::unique_ptr<FacilityHandler> handler) {
    m_facility_handler = std::move(handler);
}

// Closed windows stay in the table, so the open check is what makes a closed window's label answer
// nullptr; the first open match wins.
MainWindow* Application::window(std::string_view label) const {
    for (const auto& window : m_windows)
        if (window->is_open() && window->label() == label)
            return window.get();
    return nullptr;
}

Status Application::run(frontend::AppContext context) {
    QV_MAIN_THREAD_ONLY();
    m_context = std::move(context);
    // Facilities start before the window system, so they have started even when the display check
    // below fails.
    for (const auto& facility : m_facilities)
        facility->start(*this);

    // Window positions (keep-on-screen) need X11; Wayland hides them.
    ::setenv("GDK_BACKEND", "x11", 1);
    // Without a display no web context or window is made; with DISPLAY unset the error reads
    // "cannot open display: (DISPLAY not set)".
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return make_error(std::string("cannot open display: ") + (display != nullptr ? display : "(DISPLAY not set)"));
    }

    // The page's storage (local storage, caches) under the application's
    // identifier in the user's data and cache folders, as every start finds it.
    const std::string folder = m_context.identifier.empty() ? std::string("quorvend") : m_context.identifier;
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                     "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    // The context keeps its own reference to the data manager, so ours is dropped right after.
    m_web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_asset_scheme(m_web_context, m_context.assets);
    save_downloads_into_download_folder(m_web_context);
    if (m_launch.automation) {
        m_launch.automation_support(
            m_web_context, m_context.version,
            [this]() -> WebKitWebView* {
                // Looked up afresh on each request, so once the main window has closed the session
                // gets nullptr instead of a destroyed view.
                MainWindow* main = window("main");
                return main != nullptr ? main->web_view() : nullptr;
            },
            // Without its session the app is of no use to anyone, and must
            // not wait for another session to take over its window.
            [] { gtk_main_quit(); });
    }

    // Windows exist before the setup hook runs, so the hook can find them by label; an empty
    // window list returns Ok at once without entering the loop.
    create_windows();
    if (m_setup)
        m_setup(*this);
    if (!m_windows.empty())
        gtk_main();
    return Ok{};
}

void Application::create_windows() {
    QV_MAIN_THREAD_ONLY();
    for (const auto& config : m_context.windows) {
        // Each window gets its own routes carrying its label, sharing the one command handler and
        // facility handler.
        BridgeRoutes routes{m_commands, m_facility_handler.get(), config.label};
        auto window = std::make_unique<MainWindow>(m_web_context, config, m_launch.automation,
                                                   NavigationRule(m_context.window_origins), std::move(routes),
                                                   [this](MainWindow& closed) { on_window_closed(&closed); });
        // Under automation the driver decides what the view shows.
        if (!m_launch.automation)
            window->load_start_page();
        m_windows.push_back(std::move(window));
    }
}

void Application::on_window_closed(MainWindow* closed) {
    QV_MAIN_THREAD_ONLY();
    (void)closed;
    // Which window closed does not matter: the loop ends only when every window in the table
    // reports closed.
    const bool any_open =
        std::any_of(m_windows.begin(), m_windows.end(), [](const auto& window) { return window->is_open(); });
    if (!any_open)
        gtk_main_quit();
}

}  // namespace qv::app
