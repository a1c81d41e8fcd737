#pragma once

// The shell's facility calls pass the page-permission authority before any
// facility runs: a call without a grant for the calling window and document
// is refused with the authority's text, and a file path outside the grant's
// scope never reaches the facility.
#include <memory>
#include <string>

#include "app/facility_handler.h"
#include "frontend/command_authority.h"

namespace qv::app {

std::unique_ptr<FacilityHandler> make_authorized_facility_handler(
    std::shared_ptr<const frontend::CommandAuthority> authority, std::string asset_origin,
    std::unique_ptr<FacilityHandler> facilities);

}  // namespace qv::app
