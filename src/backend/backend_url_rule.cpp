/*
 * Checks a parsed backend URL. An https host must carry the gateway domain suffix or be a loopback
 * name, and any other scheme is accepted only for a loopback name.
 */
#include "backend/backend_url_rule.h"

#include "core/host_settings.h"
#include "platform/text_head.h"

namespace qv::backend {

namespace {

bool is_loopback_name(std::string_view host) { return host == "localhost" || host == "127.0.0.1"; }

}  // namespace

Result<platform::url::Url> validate_backend_url(std::string_view url, std::string_view api_gateway_domain) {
    auto parsed = platform::url::parse(url);
    if (!parsed)
        return make_error("Invalid URL format");
    const std::string host = parsed->host();
    if (parsed->scheme() == "https") {
        if (!core::host_has_domain_suffix(host, api_gateway_domain) && !is_loopback_name(host))
            return make_error("Backend URL domain not allowed: " + platform::short_head(host));
    } else if (!is_loopback_name(host)) {
        return make_error("URL must use HTTPS");
    }
    return std::move(parsed).value();
}

}  // namespace qv::backend
