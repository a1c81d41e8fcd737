#pragma once

#include "core/dispatcher.h"

namespace qv::commands {

// The table of every command the host offers the page.
core::CommandTable build_command_table();

}  // namespace qv::commands
