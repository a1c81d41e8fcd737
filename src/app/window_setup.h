#pragma once

// The start-up hook: runs once on the main thread when the event loop is
// ready and window `main` exists.
//   1. Ask the deep-link facility to register the configured URL schemes at
//      run time. Here, as on macOS, that answers "unsupported platform", so
//      one warning line goes to standard error and no open-URL handler is
//      subscribed (on_deep_link_open is subscribed only when registration
//      succeeds, which it does when no scheme is configured).
//   2. Attach the keep-on-screen rule to window `main`.
namespace qv::app {

class Application;

void setup_app(Application& app);

}  // namespace qv::app
