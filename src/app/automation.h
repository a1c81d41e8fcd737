#pragma once

// Automation mode (an automation build started with --automation, as
// WebKitWebDriver starts it): the web context accepts one automation
// session, tells the driver who we are, and hands it window `main`'s view.
// The view is created controlled by automation and the program loads no page
// itself, because a navigation of its own right after the session starts
// stalls the driver. The app lives only as long as its session: the
// driver's port is open to every local user, so a session left behind by a
// driver that died must not stay for someone else to take.
#include <functional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace qv::app {

// The application name the session reports; WebDriver capabilities name it
// as "browserName".
inline constexpr const char* kAutomationApplicationName = "quorvend";

// `view_for_session` answers the session's request for a web view (the main
// window's view, or nullptr when it is gone); `on_session_end` runs once the
// session is over: ended by its driver, or dropped because the driver's
// connection went away. Both run on the main thread. Its type is
// AutomationSupport (app/application.h); only the entry point of an
// automation build refers to it.
void enable_automation(WebKitWebContext* context, std::string version,
                       std::function<WebKitWebView*()> view_for_session, std::function<void()> on_session_end);

}  // namespace qv::app
