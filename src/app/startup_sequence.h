#pragma once

#include "app/gtk_application.h"

namespace qv::app {

// Assembles and runs the application until the user quits, then ends the
// process: status 0, or 101 after a fatal start-up failure. It does not return.
// Of the arguments the program reads only --automation, and only when given
// `automation_support` (an automation build); the single-instance hand-over
// passes them all on.
int run(int argc, char** argv, AutomationSupport automation_support);

}  // namespace qv::app
