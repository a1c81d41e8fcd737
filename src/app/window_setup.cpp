/*
 * Start-up hook body: wires deep-link URL handling only when scheme registration succeeds, then
 * attaches the keep-on-screen behaviour to window main if it exists.
 */
#include "app/window_setup.h"

#include <cstdio>

#include "app/gtk_application.h"
#include "app/deep_link.h"
#include "app/keep_on_screen_hook.h"
#include "app/main_window.h"
#include "auth/redirect_delivery.h"

namespace qv::app {

void setup_app(Application& app) {
    if (auto* deep_links = app.facility_as<DeepLinkFacility>(kDeepLinkFacility)) {
        // A failed registration is only warned about; start-up goes on without an open-URL
        // handler.
        if (auto registered = deep_links->register_schemes(); !registered) {
            std::fprintf(stderr, "Warning: Deep link registration failed: %s. OAuth will use fallback method.\n",
                         registered.error().message.c_str());
            std::fflush(stderr);
        } else {
            // Captures app by reference, so app must outlive this callback.
            deep_links->on_open_url([&app](std::string_view payload) { auth::on_deep_link_open(app.events(), payload); });
        }
    }
    if (MainWindow* main = app.window("main"))
        attach_keep_on_screen(main->gtk_window());
}

}  // namespace qv::app
