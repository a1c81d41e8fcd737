#pragma once

// The host's allowed service names. Production defaults are compiled in;
// each can be overridden from the environment:
//   QUORVEND_IDENTITY_SIGNIN_HOST   identity_signin_host  (compared whole)
//   QUORVEND_API_GATEWAY_DOMAIN     api_gateway_domain    (suffix rule)
//   QUORVEND_BLOB_ENDPOINT_DOMAIN   blob_endpoint_domain  (suffix rule)
// Values are host or domain names in lower case without a leading dot.
#include <string>
#include <string_view>

namespace qv::platform {
class Environment;
}

namespace qv::core {

struct HostSettings {
    std::string identity_signin_host = "login.microsoftonline.com";
    std::string api_gateway_domain = "azure-api.net";
    std::string blob_endpoint_domain = "blob.core.windows.net";

    static HostSettings from_environment(const platform::Environment& environment);
};

// True when `host` ends with "." followed by `domain` (so the bare domain
// itself is refused).
bool host_has_domain_suffix(std::string_view host, std::string_view domain);

}  // namespace qv::core
