/*
 * Copies the configured deep-link schemes at start and refuses run-time registration whenever any
 * are configured.
 */
#include "app/deep_link.h"

#include "app/gtk_application.h"

namespace qv::app {

void DeepLinkFacility::start(Application& app) { m_schemes = app.context().deep_link_schemes; }

Status DeepLinkFacility::register_schemes() const {
    if (m_schemes.empty())
        return Ok{};
    return make_error("unsupported platform");
}

}  // namespace qv::app
