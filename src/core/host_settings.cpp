/*
 * Builds HostSettings from the compiled defaults. Each default is replaced by an environment value
 * when that value is set and not empty, after the value is lowered and its leading dots are
 * stripped. host_has_domain_suffix checks a host name against one of these domains.
 */
#include "core/host_settings.h"

#include "platform/ascii.h"
#include "platform/environment.h"

namespace qv::core {

namespace {

std::string normalised(std::string value) {
    value = platform::ascii_lower(value);
    // For example, "..Azure-API.net" becomes "azure-api.net".
    while (!value.empty() && value.front() == '.')
        value.erase(value.begin());
    return value;
}

void override_from(const platform::Environment& environment, const char* name, std::string& target) {
    if (auto value = environment.get(name); value && !value->empty())
        target = normalised(*value);
}

}  // namespace

HostSettings HostSettings::from_environment(const platform::Environment& environment) {
    HostSettings settings;
    override_from(environment, "QUORVEND_IDENTITY_SIGNIN_HOST", settings.identity_signin_host);
    override_from(environment, "QUORVEND_API_GATEWAY_DOMAIN", settings.api_gateway_domain);
    override_from(environment, "QUORVEND_BLOB_ENDPOINT_DOMAIN", settings.blob_endpoint_domain);
    return settings;
}

bool host_has_domain_suffix(std::string_view host, std::string_view domain) {
    // The host must be longer than the domain plus its dot. "x.azure-api.net" has 15 characters
    // against 13+1 and passes, while "azure-api.net" and ".azure-api.net" are refused.
    if (domain.empty() || host.size() <= domain.size() + 1)
        return false;
    const auto tail = host.substr(host.size() - domain.size());
    return tail == domain && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace qv::core
