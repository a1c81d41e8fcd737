#pragma once

// The commands that report and end the host's own sign-in.
#include "auth/token_metadata.h"
#include "base/result.h"

namespace qv {
struct Context;
}

namespace qv::auth {

// has_valid_tokens; every failure reads as false.
bool is_authenticated(const Context& context);
// The claims of the stored ID token, expired or not.
Result<UserInfo> get_user_info(const Context& context);
// Empties the vault and drops a pending sign-in; answers "Signed out successfully".
std::string sign_out(const Context& context);

}  // namespace qv::auth
