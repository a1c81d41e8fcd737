/*
 * Builds the production Context: Parts owns the real services and the host state, and the Context
 * holds references into that Parts together with the caller's event sink.
 */
#include "commands/host_services.h"

#include "core/host_state.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/http/http_client.h"
#include "platform/keychain.h"
#include "platform/process.h"

namespace qv::commands {

struct HostServices::Parts {
    std::unique_ptr<platform::Keychain> keychain = platform::make_secret_service_keychain();
    std::unique_ptr<platform::http::Client> http = platform::http::make_curl_client();
    std::unique_ptr<platform::ProcessRunner> processes = platform::make_posix_process_runner();
    platform::SystemClock clock;
    platform::ProcessEnvironment environment;
    // Reads the environment member above it; members initialize in declaration order, so
    // environment must stay declared before settings.
    core::HostSettings settings = core::HostSettings::from_environment(environment);
    core::HostState state;
};

// m_parts is built first, so every reference the Context takes points into a finished Parts.
HostServices::HostServices(core::EventSink& events)
    : m_parts(std::make_unique<Parts>()),
      m_context(std::make_unique<core::Context>(core::Context{*m_parts->keychain, *m_parts->http, *m_parts->processes,
                                                              m_parts->clock, m_parts->environment, m_parts->settings,
                                                              events, m_parts->state})) {}

// Defined here, where Parts is a complete type, so unique_ptr can destroy it.
HostServices::~HostServices() = default;

}  // namespace qv::commands
