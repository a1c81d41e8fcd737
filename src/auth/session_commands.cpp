/*
 * Answers the session commands from the context's token vault. sign_out clears the vault before
 * the pending sign-in and then answers a fixed text.
 */
#include "auth/session_commands.h"

#include "auth/token_vault_access.h"
#include "core/host_state.h"

namespace qv::auth {

bool is_authenticated(const core::Context& context) { return vault_of(context).has_valid_tokens(); }

Result<UserInfo> get_user_info(const core::Context& context) { return vault_of(context).get_user_info(); }

std::string sign_out(const core::Context& context) {
    vault_of(context).clear_tokens();
    context.state.clear_oauth_session();
    return "Signed out successfully";
}

}  // namespace qv::auth
