/*
 * SystemClock reads wall-clock time from the system clock and interval time from the steady clock.
 */
#include "platform/clock.h"

namespace qv::platform {

std::int64_t SystemClock::unix_millis() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A system clock set before the epoch gives a negative count, which is read as 0.
    return millis < 0 ? 0 : millis;
}

std::int64_t SystemClock::unix_seconds() const { return unix_millis() / 1000; }

std::chrono::steady_clock::time_point SystemClock::monotonic_now() const {
    return std::chrono::steady_clock::now();
}

}  // namespace qv::platform
