#pragma once

// All window and web-view work happens on the GTK main thread. Command
// replies and events are produced on worker threads and hop over with this.
#include <functional>

namespace qv::app {

// Queues `task` to run once on the main loop (the default main context),
// also when called from the main thread itself.
// Safe from any thread; the closure is freed after it ran, or with the loop.
void run_on_main_thread(std::function<void()> task);

}  // namespace qv::app
