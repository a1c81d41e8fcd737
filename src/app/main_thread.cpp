#include "app/main_thread.h"

#include <glib.h>

namespace qv::app {

namespace {

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main_thread(std::function<void()> task) {
    auto* closure = new std::function<void()>(std::move(task));
    // Always queued, never run in place: g_main_context_invoke would run the
    // task on the calling worker thread while the loop is not yet running.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, closure, free_task);
}

}  // namespace qv::app
