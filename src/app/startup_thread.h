#pragma once

// The application context is built on a thread of its own with a generous
// stack: the generated context is large and the default thread stack is not
// guaranteed to hold it.
#include <cstddef>
#include <functional>

#include "base/result.h"

namespace qv::app {

inline constexpr std::size_t kStartupThreadStackSize = 8 * 1024 * 1024;
// Thread names are at most 15 bytes on Linux.
inline constexpr const char* kStartupThreadName = "create-context";

// Runs `job` on a new thread named kStartupThreadName with an 8 MiB stack and
// waits for it to end. Fails only when the thread cannot be created:
// "unable to create thread with 8MiB stack: <OS error>".
Status run_on_startup_thread(std::function<void()> job);

}  // namespace qv::app
