#include "commands/all_commands.h"

#include "auth/auth_commands.h"
#include "backend/backend_commands.h"
#include "capture/capture_commands.h"
#include "core/core_commands.h"
#include "storage/storage_commands.h"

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
