#pragma once

// Which URLs the backend relay may send to: hosts below the API gateway's
// domain over HTTPS, and the local machine by name or IPv4 loopback address.
#include <string_view>

#include "base/result.h"
#include "platform/url/url.h"

namespace qv::backend {

// Parses `url` by the WHATWG rules and checks the parsed form. The parsed URL
// is returned so the relay sends exactly the URL that was checked (its
// serialised href), never the raw text, which another parser could read as a
// different host. Failure texts:
//   "Invalid URL format"
//   "Backend URL domain not allowed: {host}"   (https, host outside the domain)
//   "URL must use HTTPS"                       (other scheme, not loopback)
Result<platform::url::Url> validate_backend_url(std::string_view url, std::string_view api_gateway_domain);

}  // namespace qv::backend
