#pragma once

// GTK, WebKit and JavaScriptCore objects belong to the thread that runs the
// main loop: the process's first thread. A build with QUORVEND_THREAD_CHECKS
// (on in automation builds, which are the test builds) makes every entry
// into them in this folder say so: a call from any other thread stops the
// process at once with the function's name, instead of corrupting memory
// that fails much later somewhere else.
namespace qv::app {

// True on the process's first thread, the one that runs GTK.
bool on_main_thread();
// Prints "<function> called off the main thread" and aborts.
[[noreturn]] void stop_off_main_thread(const char* function);

}  // namespace qv::app

#if defined(QUORVEND_THREAD_CHECKS)
#define QV_MAIN_THREAD_ONLY()                             \
    do {                                                  \
        if (!::qv::app::on_main_thread())                 \
            ::qv::app::stop_off_main_thread(__func__);    \
    } while (false)
#else
#define QV_MAIN_THREAD_ONLY() \
    do {                      \
    } while (false)
#endif
