#pragma once

namespace qv::app_lib {

// Assembles and runs the application until the user quits; returns the
// process exit status (0, or 101 after a fatal start-up failure).
int run(int argc, char** argv);

}  // namespace qv::app_lib
