#pragma once

// The storage URL guard. Every URL that a storage command sends, or hands to
// the service as a copy source, passes it first, so no argument can move a
// request, and the SAS token in it, to a host outside the allowed domains.
#include <string_view>

#include "base/result.h"
#include "core/host_settings.h"

namespace qv::storage {

// Success, or one of "Invalid URL format", "URL must use HTTPS",
// "URL domain not allowed: {host}". Looks at the scheme and the host only.
Status validate_azure_url(const core::HostSettings& settings, std::string_view url);

}  // namespace qv::storage
