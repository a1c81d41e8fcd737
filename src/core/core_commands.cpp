/*
 * Registers no commands: the table passed in is left unchanged.
 */
#include "core/core_commands.h"

namespace qv::core {

void register_commands(CommandTable& table) { (void)table; }

}  // namespace qv::core
