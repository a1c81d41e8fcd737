/*
 * Implements the thread test and the abort behind QV_MAIN_THREAD_ONLY.
 */
#include "app/thread_check.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qv::app {

// Only the first thread's kernel thread id equals the process id.
bool on_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

void stop_off_main_thread(const char* function) {
    std::fprintf(stderr, "Thread check: %s called off the main thread\n", function);
    std::fflush(stderr);
    std::abort();
}

}  // namespace qv::app
