/*
 * Registers nothing: the table passed in is left unchanged.
 */
#include "backend/backend_commands.h"

namespace qv::backend {

void register_commands(CommandTable& table) { (void)table; }

}  // namespace qv::backend
