/*
 * Splits "plugin:<facility>|<operation>" names and supplies the built-in handler, which answers
 * only event listen and unlisten.
 */
#include "app/facility_handler.h"

namespace qv::app {

std::optional<FacilityName> parse_facility_command(std::string_view command) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!command.starts_with(kPrefix))
        return std::nullopt;
    const std::string_view rest = command.substr(kPrefix.size());
    const auto bar = rest.find('|');
    // Refuses a missing bar, an empty facility ("plugin:|x") or an empty operation ("plugin:a|").
    // The text after the first bar is kept whole, so "plugin:a|b|c" gives the operation "b|c".
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size())
        return std::nullopt;
    return FacilityName{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

namespace {

class BuiltinFacilities final : public FacilityHandler {
public:
    void handle(const FacilityCall& call, core::Responder responder) override {
        if (call.facility == "event" && (call.operation == "listen" || call.operation == "unlisten")) {
            if (!call.args.is_object() || !call.args.contains("event") || !call.args["event"].is_string()) {
                responder(core::Reply{false, "invalid args `event` for command `" + call.operation + "`: command " +
                                                 call.operation + " missing required key event"});
                return;
            }
            // Only the args are validated. Success replies with JSON null, and no subscription is
            // stored.
            responder(core::Reply{true, "null"});
            return;
        }
        // Every other facility operation is refused with text of the same form, e.g. "fs read is
        // not available on this platform".
        responder(core::Reply{false, call.facility + " " + call.operation + " is not available on this platform"});
    }
};

}  // namespace

std::unique_ptr<FacilityHandler> make_builtin_facility_handler() { return std::make_unique<BuiltinFacilities>(); }

}  // namespace qv::app
