#include "capture/capture_commands.h"

namespace qv::capture {

void register_commands(CommandTable& table) { (void)table; }

}  // namespace qv::capture
