#pragma once

#include "core/dispatcher.h"

namespace qv::core {

// Adds this subsystem's commands to the table.
void register_commands(CommandTable& table);

}  // namespace qv::core
