#pragma once

// The running application as the shell holds it: the facilities in their
// registration order, the command handler, the start-up hook, the web
// context and the window table. Everything here lives on the main thread
// except events(), which any thread may use.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/facility.h"
#include "app/facility_handler.h"
#include "app/window_events.h"
#include "base/result.h"
#include "core/args.h"
#include "core/dispatcher.h"
#include "frontend/app_context.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace qv::app {

class MainWindow;

// The flag with which WebKitWebDriver starts the program.
inline constexpr std::string_view kAutomationFlag = "--automation";

// What lets a WebDriver session drive the window (app/automation.h). Only
// the entry point of a build configured with QUORVEND_AUTOMATION hands it to
// the application; a plain build hands none, links no automation code, and
// takes --automation for an ordinary argument. `view_for_session` answers the
// session's view; `on_session_end` runs when the session or its driver goes.
using AutomationSupport = void (*)(WebKitWebContext* context, std::string version,
                                   std::function<WebKitWebView*()> view_for_session,
                                   std::function<void()> on_session_end);

struct LaunchOptions {
    // The process arguments, program path first: the single-instance
    // hand-over passes them on. The program itself reads only the flag, and
    // only when it has automation support.
    std::vector<std::string> args;
    bool automation = false;
    AutomationSupport automation_support = nullptr;
};
LaunchOptions read_launch_options(int argc, char** argv, AutomationSupport automation_support);

using SetupHook = std::function<void(Application&)>;

class Application {
public:
    explicit Application(LaunchOptions launch);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void add_facility(std::unique_ptr<Facility> facility);
    Facility* facility(std::string_view name) const;
    template <typename T>
    T* facility_as(std::string_view name) const {
        return dynamic_cast<T*>(facility(name));
    }
    std::vector<std::string> facility_names() const;

    void set_command_handler(core::CommandHandler handler);
    void set_setup_hook(SetupHook hook);
    // The authority over the shell's own facility calls; the built-in
    // handler unless replaced.
    void set_facility_handler(std::unique_ptr<FacilityHandler> handler);

    // Starts the facilities, brings up the window system, creates the
    // manifest's windows, runs the start-up hook and then the event loop
    // until the last window closes. Fails when the window system cannot
    // start (no display).
    Status run(frontend::AppContext context);

    const LaunchOptions& launch() const { return m_launch; }
    const frontend::AppContext& context() const { return m_context; }
    // Window lookup by label; nullptr when no such window exists (any more).
    MainWindow* window(std::string_view label) const;
    // Events to windows and window focus, usable from any thread.
    WindowEvents& events() { return *m_events; }

private:
    void create_windows();
    void on_window_closed(MainWindow* window);

    LaunchOptions m_launch;
    frontend::AppContext m_context;
    std::vector<std::unique_ptr<Facility>> m_facilities;
    core::CommandHandler m_commands;
    SetupHook m_setup;
    std::unique_ptr<FacilityHandler> m_facility_handler;
    std::unique_ptr<WindowEvents> m_events;
    WebKitWebContext* m_web_context = nullptr;
    std::vector<std::unique_ptr<MainWindow>> m_windows;
};

}  // namespace qv::app
