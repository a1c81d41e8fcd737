#pragma once

// A Context for the backend suites: the real keychain and HTTP client, a
// clock the test moves by hand, settings with the test gateway domain.
#include <chrono>

#include "core/context.h"
#include "platform/environment.h"
#include "support/hand_clock.h"
#include "support/real_context.h"
#include "support/no_events.h"

namespace qv::test {

inline constexpr const char* kTestGatewayDomain = "gateway.quorvend.test";

struct RelayContext {
    RealParts parts;
    HandClock clock{std::chrono::milliseconds(1000)};
    platform::ProcessEnvironment environment;
    core::HostSettings settings = [] {
        core::HostSettings s;
        s.api_gateway_domain = kTestGatewayDomain;
        return s;
    }();
    test::NoEvents events;
    core::Context context = parts.context(clock, environment, settings, events);
};

}  // namespace qv::test
