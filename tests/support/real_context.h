#pragma once

// The real parts of a Context: the Secret Service keychain, the libcurl
// client (a test may put a routed one in its place), the process runner and
// a host state of its own. The test adds its own clock, environment,
// settings and event sink.
#include <memory>

#include "core/context.h"
#include "core/host_state.h"
#include "platform/http/http_client.h"
#include "platform/keychain.h"
#include "platform/process.h"

namespace qv::test {

struct RealParts {
    std::unique_ptr<platform::Keychain> keychain = platform::make_secret_service_keychain();
    std::unique_ptr<platform::http::Client> http = platform::http::make_curl_client();
    std::unique_ptr<platform::ProcessRunner> processes = platform::make_posix_process_runner();
    std::unique_ptr<core::HostState> state = std::make_unique<core::HostState>();

    core::Context context(const platform::Clock& clock, const platform::Environment& environment,
                          const core::HostSettings& settings, core::EventSink& events) const {
        return core::Context{*keychain, *http, *processes, clock, environment, settings, events, *state};
    }
};

}  // namespace qv::test
