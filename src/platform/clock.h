#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace qv::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time since the Unix epoch; a clock before the epoch reads 0.
    virtual std::int64_t unix_seconds() const = 0;
    virtual std::int64_t unix_millis() const = 0;
    // For measuring intervals.
    virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t unix_seconds() const override;
    std::int64_t unix_millis() const override;
    std::chrono::steady_clock::time_point monotonic_now() const override;
};

}  // namespace qv::platform
