/*
 * Builds a token vault over a command's context, logging to standard output.
 */
#include "auth/token_vault_access.h"

#include <iostream>

namespace qv::auth {

TokenStorage vault_of(const core::Context& context) {
    return TokenStorage(context.keychain, context.clock, std::cout, context.state);
}

}  // namespace qv::auth
