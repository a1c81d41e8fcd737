#include "app/startup_sequence.h"

#ifdef QUORVEND_AUTOMATION
#include "app/automation.h"
#endif

// The process entry: everything is assembled by app::run. Only a build
// configured with QUORVEND_AUTOMATION (the test command's) hands over the
// automation support; without it no automation code is linked in at all.
int main(int argc, char** argv) {
#ifdef QUORVEND_AUTOMATION
    return qv::app::run(argc, argv, &qv::app::enable_automation);
#else
    return qv::app::run(argc, argv, nullptr);
#endif
}
