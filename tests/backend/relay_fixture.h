#pragma once

// A Context for the backend suites: the real keychain and HTTP client, a
// clock the test moves by hand, settings with the test gateway domain.
#include <atomic>
#include <chrono>
#include <memory>

#include "core/context.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/http/http_client.h"
#include "platform/keychain.h"
#include "platform/process.h"

namespace qv::test {

inline constexpr const char* kTestGatewayDomain = "gateway.quorvend.test";

// Wall-clock and monotonic time both read `now`, in microseconds, so a
// test can place calls a fraction of a millisecond apart.
class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(std::chrono::microseconds start = std::chrono::milliseconds(1000)) : m_now(start.count()) {}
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

class IgnoredEvents final : public EventSink {
public:
    void emit(std::string_view, std::string_view, const Json&) override {}
    void focus(std::string_view) override {}
};

struct RelayContext {
    std::unique_ptr<platform::Keychain> keychain = platform::make_secret_service_keychain();
    std::unique_ptr<platform::http::Client> http = platform::http::make_curl_client();
    std::unique_ptr<platform::ProcessRunner> processes = platform::make_posix_process_runner();
    ManualClock clock;
    platform::ProcessEnvironment environment;
    HostSettings settings = [] {
        HostSettings s;
        s.api_gateway_domain = kTestGatewayDomain;
        return s;
    }();
    IgnoredEvents events;
    Context context{*keychain, *http, *processes, clock, environment, settings, events};
};

}  // namespace qv::test
