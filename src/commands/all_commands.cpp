/*
 * Builds the host's one command table by letting the core, auth, backend, storage and capture
 * modules each register their commands into it, in that order.
 */
#include "commands/all_commands.h"

#include "auth/commands.h"
#include "backend/commands.h"
#include "capture/commands.h"
#include "core/commands.h"
#include "storage/commands.h"

namespace qv::commands {

core::CommandTable build_command_table() {
    core::CommandTable table;
    core::register_commands(table);
    auth::register_commands(table);
    backend::register_commands(table);
    storage::register_commands(table);
    capture::register_commands(table);
    return table;
}

}  // namespace qv::commands
