/*
 * Registers no commands and leaves the table unchanged.
 */
#include "auth/auth_commands.h"

namespace qv::auth {

void register_commands(CommandTable& table) { (void)table; }

}  // namespace qv::auth
