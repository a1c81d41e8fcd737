/*
 * Registers no storage commands: the table passed in is left untouched.
 */
#include "storage/storage_commands.h"

namespace qv::storage {

void register_commands(CommandTable& table) { (void)table; }

}  // namespace qv::storage
