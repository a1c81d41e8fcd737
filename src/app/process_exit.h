#pragma once

// The program's one way out. Detached command tasks (a capture script has no
// time limit) may still run at quit, so the process ends without running
// static destructors under them; the standard streams are flushed first.
namespace qv::app {

[[noreturn]] void end_process(int status);

}  // namespace qv::app
