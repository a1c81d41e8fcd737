/*
 * Runs one job on a new pthread with a larger stack and blocks until it ends, so to the caller the
 * job behaves as if it ran inline.
 */
#include "app/startup_thread.h"

#include <cstring>
#include <pthread.h>
#include <string>

namespace qv::app {

namespace {

void* thread_main(void* data) {
    pthread_setname_np(pthread_self(), kStartupThreadName);
    (*static_cast<std::function<void()>*>(data))();
    return nullptr;
}

Error thread_error(int code) {
    return make_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(code));
}

}  // namespace

Status run_on_startup_thread(std::function<void()> job) {
    pthread_attr_t attr;
    if (const int rc = pthread_attr_init(&attr); rc != 0)
        return thread_error(rc);
    int rc = pthread_attr_setstacksize(&attr, kStartupThreadStackSize);
    pthread_t thread{};
    if (rc == 0)
        rc = pthread_create(&thread, &attr, thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return thread_error(rc);
    pthread_join(thread, nullptr);
    return Ok{};
}

}  // namespace qv::app
