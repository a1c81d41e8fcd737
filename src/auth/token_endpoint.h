#pragma once

// The identity platform's token endpoint: the authorization-code grant with
// the PKCE verifier and the refresh-token grant, as a public client (no
// client secret), and the strict readers of its answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::core {
struct Context;
}

namespace qv::auth {

struct TokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> id_token;
    std::uint64_t expires_in = 0;
    std::string token_type;
};

struct TokenErrorResponse {
    std::string error;
    std::optional<std::string> error_description;
};

// Exactly one JSON object; unknown keys skipped, a known key given twice
// refused, the first missing required key named (access_token, expires_in,
// token_type).
Result<TokenResponse> read_token_response(std::string_view body);
// Exactly one JSON object with a string "error".
Result<TokenErrorResponse> read_token_error_response(std::string_view body);

// "https://" + signin host + "/" + tenant (as passed) + "/oauth2/v2.0/token".
std::string token_url(std::string_view signin_host, std::string_view tenant_id);

// Redeems the code with the verifier of the pending session whose state
// matches. Once a token body has been read, that session (and only that
// one) is cleared.
Result<TokenResponse> exchange_code_for_tokens(const core::Context& context, std::string_view code,
                                               std::string_view state, std::string_view client_id,
                                               std::string_view tenant_id, std::string_view redirect_uri);

// A refresh that failed, with whether the identity platform refused the
// grant itself ("invalid_grant": the refresh token is revoked or expired and
// will never be honoured again) rather than failing this once.
struct RefreshFailure {
    Error error;
    bool grant_revoked = false;
};

Result<TokenResponse, RefreshFailure> refresh_access_token(const core::Context& context, std::string_view refresh_token,
                                                           std::string_view client_id, std::string_view tenant_id);

}  // namespace qv::auth
