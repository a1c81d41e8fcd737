#pragma once

#include "core/dispatcher.h"

namespace qv::capture {

// Adds this subsystem's commands to the table.
void register_commands(core::CommandTable& table);

}  // namespace qv::capture
