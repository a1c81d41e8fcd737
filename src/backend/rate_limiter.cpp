#include "backend/rate_limiter.h"

#include <system_error>

#include "platform/clock.h"

namespace qv::backend {

RateLimitTracker RATE_LIMIT_TRACKER;

std::chrono::milliseconds rate_limit_interval(std::string_view key) {
    using std::chrono::milliseconds;
    if (key == "file_operation")
        return milliseconds(20);
    if (key == kBackendRateLimitKey)
        return milliseconds(50);
    return milliseconds(100);
}

Status RateLimitTracker::check(const platform::Clock& clock, std::string_view key) {
    const auto interval = rate_limit_interval(key);
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error&) {
        return make_error("Rate limiter lock error");
    }
    const auto now = clock.monotonic_now();
    const auto found = m_last_pass.find(key);
    if (found != m_last_pass.end() && now >= found->second) {
        // Whole milliseconds, truncated: 49.9 ms counts as 49, so the wait
        // that is reported is never zero.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - found->second);
        if (elapsed < interval) {
            const auto rest = (interval - elapsed).count();
            return make_error("Rate limited: " + std::string(key) + " - please wait " + std::to_string(rest) +
                              "ms before retrying");
        }
    }
    // No entry yet, the interval has passed, or an injected clock went back
    // (a monotonic clock never does): this call passes and opens a new window.
    if (found != m_last_pass.end())
        found->second = now;
    else
        m_last_pass.emplace(std::string(key), now);
    return Ok{};
}

Status rate_limit_check(const platform::Clock& clock, std::string_view key) {
    return RATE_LIMIT_TRACKER.check(clock, key);
}

}  // namespace qv::backend
