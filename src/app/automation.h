#pragma once

// Automation mode (the program started with --automation, as WebKitWebDriver
// starts it): the web context accepts an automation session, tells the driver
// who we are, and hands it window `main`'s view. The view is created
// controlled by automation and the program loads no page itself, because a
// navigation of its own right after the session starts stalls the driver.
#include <functional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace qv::app {

// The application name the session reports; WebDriver capabilities name it
// as "browserName".
inline constexpr const char* kAutomationApplicationName = "quorvend";

// `view_for_session` answers the session's request for a web view (the main
// window's view, or nullptr when it is gone); it runs on the main thread.
void enable_automation(WebKitWebContext* context, std::string version,
                       std::function<WebKitWebView*()> view_for_session);

}  // namespace qv::app
