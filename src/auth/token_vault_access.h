#pragma once

// The token vault over a command's context, logging to standard output.
#include "auth/token_storage.h"
#include "core/context.h"

namespace qv::auth {

TokenStorage vault_of(const core::Context& context);

}  // namespace qv::auth
