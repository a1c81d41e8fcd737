#pragma once

// The commands of the host's own sign-in: start, finish with the redirect,
// and serve (or refresh) the access token.
#include <string>
#include <string_view>

#include "auth/authorization_url.h"
#include "base/result.h"

namespace qv::core {
struct Context;
}

namespace qv::auth {

Result<AuthUrlResponse> start_auth_flow(const core::Context& context, std::string_view client_id,
                                        std::string_view tenant_id, std::string_view redirect_uri,
                                        std::string_view scopes);

// Answers "Authentication successful".
Result<std::string> handle_oauth_callback(const core::Context& context, std::string_view callback_url,
                                          std::string_view client_id, std::string_view tenant_id,
                                          std::string_view redirect_uri);

// The stored access token while it is valid, else a refreshed one. Callers
// that find the token expired at the same time share one refresh request
// and one store.
Result<std::string> get_access_token(const core::Context& context, std::string_view client_id,
                                     std::string_view tenant_id);

}  // namespace qv::auth
