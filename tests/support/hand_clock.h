#pragma once

// A clock the test moves by hand. Wall-clock and monotonic time both read
// `now`, in microseconds, so a test can place calls a fraction of a
// millisecond apart or years later.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace qv::test {

class HandClock final : public platform::Clock {
public:
    explicit HandClock(std::chrono::microseconds start) : m_now(start.count()) {}
    void set(std::chrono::microseconds at) { m_now = at.count(); }
    void advance(std::chrono::microseconds by) { m_now += by.count(); }

    std::int64_t unix_seconds() const override { return m_now / 1'000'000; }
    std::int64_t unix_millis() const override { return m_now / 1'000; }
    std::chrono::steady_clock::time_point monotonic_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::microseconds(m_now.load()));
    }

private:
    std::atomic<std::int64_t> m_now;
};

}  // namespace qv::test
