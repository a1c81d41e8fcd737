#pragma once

// The host's events and focus requests, from any thread to a window's page.
// The payload is turned into JSON text on the calling thread and handed to
// the page as data on the main thread (see MainWindow::deliver_event).
#include <functional>
#include <string_view>

#include "core/context.h"

namespace qv::app {

class MainWindow;

class WindowEvents final : public core::EventSink {
public:
    // Finds an open window by label; called on the main thread only.
    using Lookup = std::function<MainWindow*(std::string_view label)>;
    explicit WindowEvents(Lookup lookup);

    // Nothing happens when the window does not exist when the event arrives.
    void emit(std::string_view window_label, std::string_view event, const core::Json& payload) override;
    // Brings the window to the front and gives it the keyboard focus.
    void focus(std::string_view window_label) override;

private:
    Lookup m_lookup;
};

}  // namespace qv::app
