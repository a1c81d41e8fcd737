#pragma once

// Everything a command needs from the world reaches it through a Context of
// small interfaces. Production wires the real ones; tests wire real ones too,
// and fakes only where no real part can run.
#include <string_view>

#include "core/host_settings.h"
#include "core/json.h"

namespace qv::platform {
class Keychain;
class ProcessRunner;
class Clock;
class Environment;
namespace http {
class Client;
}
}  // namespace qv::platform

namespace qv::core {

class HostState;

// Events the host pushes to a window, and window focus.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Delivered to the page as JSON data (never spliced into script text).
    virtual void emit(std::string_view window_label, std::string_view event, const Json& payload) = 0;
    virtual void focus(std::string_view window_label) = 0;
};

struct Context {
    platform::Keychain& keychain;
    platform::http::Client& http;
    platform::ProcessRunner& processes;
    const platform::Clock& clock;
    const platform::Environment& environment;
    const HostSettings& settings;
    EventSink& events;
    // What the process remembers between commands (core/host_state.h).
    HostState& state;
};

}  // namespace qv::core
