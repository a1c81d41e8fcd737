/*
 * Wraps a facility handler so that every call first passes a CommandAuthority verdict. The wrapper
 * asks the authority about the command, the window label and whether the caller's origin equals
 * the asset origin. It answers refusals itself, screens fs path arguments against the grant's
 * scope and refuses any http url. Only then does it forward the call and its responder to the
 * wrapped handler. Every path through handle answers the responder once.
 */
#include "app/authorized_facilities.h"

namespace qv::app {

namespace {

class AuthorizedFacilities final : public FacilityHandler {
public:
    AuthorizedFacilities(std::shared_ptr<const frontend::CommandAuthority> authority, std::string asset_origin,
                         std::unique_ptr<FacilityHandler> facilities)
        : m_authority(std::move(authority)), m_asset_origin(std::move(asset_origin)),
          m_facilities(std::move(facilities)) {}

    void handle(const FacilityCall& call, core::Responder responder) override {
        using Verdict = frontend::CommandAuthority::Verdict;
        const auto decision =
            m_authority->decide({call.command, call.window_label, call.origin == m_asset_origin});
        switch (decision.verdict) {
        // An Application verdict is answered with the not-found text for the command name, so the
        // facilities never run it.
        case Verdict::Application:
            responder(core::Reply{false, core::command_not_found_text(call.command)});
            return;
        case Verdict::Refused:
        case Verdict::NotFound:
            responder(core::Reply{false, decision.error});
            return;
        case Verdict::Allowed:
            break;
        }
        // Only these three keys are checked, and only when they hold strings. The first one
        // outside the grant's scope refuses the whole call.
        if (call.facility == "fs" && call.args.is_object()) {
            for (const char* key : {"path", "oldPath", "newPath"}) {
                const auto it = call.args.find(key);
                if (it == call.args.end() || !it->is_string())
                    continue;
                if (auto checked = m_authority->check_path(*decision.grant, it->get<std::string>()); !checked) {
                    responder(core::Reply{false, checked.error().message});
                    return;
                }
            }
        }
        if (call.facility == "http" && call.args.is_object()) {
            // The HTTP facility's grants carry no URL scope, so every URL is refused.
            const auto it = call.args.find("url");
            if (it != call.args.end() && it->is_string()) {
                responder(core::Reply{false, frontend::CommandAuthority::url_refusal_text(it->get<std::string>())});
                return;
            }
        }
        // Reached only with an Allowed verdict and every checked path in scope.
        m_facilities->handle(call, std::move(responder));
    }

private:
    std::shared_ptr<const frontend::CommandAuthority> m_authority;
    std::string m_asset_origin;
    std::unique_ptr<FacilityHandler> m_facilities;
};

}  // namespace

std::unique_ptr<FacilityHandler> make_authorized_facility_handler(
    std::shared_ptr<const frontend::CommandAuthority> authority, std::string asset_origin,
    std::unique_ptr<FacilityHandler> facilities) {
    return std::make_unique<AuthorizedFacilities>(std::move(authority), std::move(asset_origin),
                                                  std::move(facilities));
}

}  // namespace qv::app
