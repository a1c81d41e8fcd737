#pragma once

// The commands that report and end the host's own sign-in.
#include "auth/token_metadata.h"
#include "base/result.h"

namespace qv::core {
struct Context;
}

namespace qv::auth {

// has_valid_tokens; every failure reads as false.
bool is_authenticated(const core::Context& context);
// The claims of the stored ID token, expired or not.
Result<UserInfo> get_user_info(const core::Context& context);
// Empties the vault and drops a pending sign-in; answers "Signed out successfully".
std::string sign_out(const core::Context& context);

}  // namespace qv::auth
