#pragma once

// Calls of the shell's own facilities ("plugin:<facility>|<operation>", e.g.
// "plugin:event|listen") as opposed to the application's commands. They pass
// through one handler, the seam where the page-permission authority checks
// the window grants before a facility runs.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dispatcher.h"
#include "core/json.h"

namespace qv::app {

struct FacilityCall {
    // The whole command name as the page sent it: "plugin:event|listen".
    std::string command;
    std::string facility;   // "event"
    std::string operation;  // "listen"
    // The label of the calling window and the origin of its document
    // ("quorvend://localhost" for the packed front-end).
    std::string window_label;
    std::string origin;
    core::Json args;
};

// "plugin:event|listen" -> {"event", "listen"}; nothing for a name that is
// not a facility command.
struct FacilityName {
    std::string facility;
    std::string operation;
};
std::optional<FacilityName> parse_facility_command(std::string_view command);

class FacilityHandler {
public:
    virtual ~FacilityHandler() = default;
    // Answers the call exactly once through `responder` (from any thread).
    virtual void handle(const FacilityCall& call, core::Responder responder) = 0;
};

// The facilities this shell runs itself: the event facility's listen and
// unlisten (subscriptions live in the page; the host broadcasts to the
// window and keeps no table). Every other facility operation answers
// "<facility> <operation> is not available on this platform".
std::unique_ptr<FacilityHandler> make_builtin_facility_handler();

}  // namespace qv::app
