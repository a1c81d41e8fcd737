#pragma once

// The start of the host's own sign-in: a new pending session and the
// identity platform's authorization URL for the system browser.
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json.h"

namespace qv::platform {
class Clock;
}

namespace qv::core {
class HostState;
}

namespace qv::auth {

struct AuthUrlResponse {
    std::string url;
    std::string state;  // as generated, not percent-encoded
};

// {"url": ..., "state": ...} in that order.
core::Json auth_url_response_to_json(const AuthUrlResponse& response);

// Makes the verifier, challenge and state, replaces the pending session in
// `host_state` and builds
// "https://{signin_host}/{tenant_id}/oauth2/v2.0/authorize?..." with the nine
// pairs in their fixed order; the tenant goes in as passed, and every byte of
// the caller's and the generated values other than an ASCII letter or digit
// is percent-encoded.
Result<AuthUrlResponse> build_authorization_url(core::HostState& host_state, std::string_view signin_host,
                                                const platform::Clock& clock, std::string_view client_id,
                                                std::string_view tenant_id, std::string_view redirect_uri,
                                                std::string_view scopes);

}  // namespace qv::auth
