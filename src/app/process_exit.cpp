/*
 * Flushes standard output and error, then ends immediately without exit handlers.
 */
#include "app/process_exit.h"

#include <cstdio>
#include <unistd.h>

namespace qv::app {

void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

}  // namespace qv::app
