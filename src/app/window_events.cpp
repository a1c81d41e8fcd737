/*
 * Forwards events and focus requests to windows: each call queues a main-thread task that looks
 * the window up by label only when it runs.
 */
#include "app/window_events.h"

#include <string>

#include "app/main_thread.h"
#include "app/main_window.h"

namespace qv::app {

WindowEvents::WindowEvents(Lookup lookup) : m_lookup(std::move(lookup)) {}

void WindowEvents::emit(std::string_view window_label, std::string_view event, const core::Json& payload) {
    run_on_main_thread(
        [this, label = std::string(window_label), name = std::string(event), text = core::to_json_text(payload)] {
            if (MainWindow* window = m_lookup(label))
                window->deliver_event(name, text);
        });
}

void WindowEvents::focus(std::string_view window_label) {
    run_on_main_thread([this, label = std::string(window_label)] {
        if (MainWindow* window = m_lookup(label))
            window->present();
    });
}

}  // namespace qv::app
