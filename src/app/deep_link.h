#pragma once

// The deep-link facility: URLs of the application's own scheme
// (thequorvend://). Registering a scheme with the desktop at run time is not
// supported here: the install step's .desktop file declares the handler, and
// a redirect reaches the running instance as the argument of a second
// launch. So, as on macOS, run-time registration of any configured scheme
// answers "unsupported platform".
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/facility.h"
#include "base/result.h"

namespace qv::app {

inline constexpr std::string_view kDeepLinkFacility = "deep-link";

class DeepLinkFacility final : public Facility {
public:
    using OpenUrlHandler = std::function<void(std::string_view payload)>;

    std::string_view name() const override { return kDeepLinkFacility; }
    // Takes the configured schemes from the application context.
    void start(Application& app) override;

    void set_schemes(std::vector<std::string> schemes) { m_schemes = std::move(schemes); }
    // Fails with "unsupported platform" when any scheme is configured;
    // succeeds without doing anything when none is.
    Status register_schemes() const;

    // The open-URL notification: `payload` is the JSON text of the list of
    // opened URLs. Nothing on this desktop raises it today.
    void on_open_url(OpenUrlHandler handler) { m_on_open_url = std::move(handler); }
    bool has_open_url_handler() const { return static_cast<bool>(m_on_open_url); }

private:
    std::vector<std::string> m_schemes;
    OpenUrlHandler m_on_open_url;
};

}  // namespace qv::app
