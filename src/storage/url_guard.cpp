/*
 * Accepts a URL only if it parses, uses https, and has a host that ends in the blob or gateway
 * domain or equals the sign-in host.
 */
#include "storage/url_guard.h"

#include "platform/text_head.h"
#include "platform/url/url.h"

namespace qv::storage {

Status validate_azure_url(const core::HostSettings& settings, std::string_view url) {
    auto parsed = platform::url::parse(url);
    if (!parsed)
        return make_error("Invalid URL format");
    // The parser's host: lower case for special schemes, no port or user.
    const std::string host = parsed->host();
    if (parsed->scheme() == "https") {
        if (core::host_has_domain_suffix(host, settings.blob_endpoint_domain) ||
            core::host_has_domain_suffix(host, settings.api_gateway_domain) || host == settings.identity_signin_host)
            return Ok{};
        return make_error("URL domain not allowed: " + platform::short_head(host));
    }
    // A localhost URL that is not https is reported as a refused domain rather than as a scheme
    // problem; any other non-https URL gets "URL must use HTTPS".
    if (host == "localhost" || host == "127.0.0.1")
        return make_error("URL domain not allowed: " + platform::short_head(host));
    return make_error("URL must use HTTPS");
}

}  // namespace qv::storage
