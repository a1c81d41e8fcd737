#pragma once

#include "core/dispatcher.h"

namespace qv {

// The table of every command the host offers the page.
CommandTable build_command_table();

}  // namespace qv
