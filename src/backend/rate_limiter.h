#pragma once

// The process-wide rate limiter in front of the backend relay: at most one
// call per key may pass within the key's interval. A refused call fails at
// once (nobody waits) and leaves the window where it was.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::platform {
class Clock;
}

namespace qv::backend {

// The one key the relay uses; every backend call shares its slot.
inline constexpr std::string_view kBackendRateLimitKey = "backend_api_request";

// Minimum time between two calls that pass under `key` (matched exactly,
// letter case included): 20 ms for "file_operation", 50 ms for
// "backend_api_request", 100 ms for "token_operation" and any other key.
std::chrono::milliseconds rate_limit_interval(std::string_view key);

class RateLimitTracker {
public:
    // Passes and records the time, or fails with
    // "Rate limited: {key} - please wait {rest}ms before retrying".
    // The clock is read while the lock is held, so of two racing callers the
    // one that records first is also the one that read the earlier time; the
    // interval is measured on the monotonic clock, so a wall clock set back
    // or forward cannot let two calls through inside one interval.
    Status check(const platform::Clock& clock, std::string_view key);

private:
    std::mutex m_mutex;
    // When each key last let a call through. Entries are never removed.
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> m_last_pass;
};

// The table shared by every backend call of this process.
extern RateLimitTracker RATE_LIMIT_TRACKER;

// RATE_LIMIT_TRACKER.check(clock, key).
Status rate_limit_check(const platform::Clock& clock, std::string_view key);

}  // namespace qv::backend
