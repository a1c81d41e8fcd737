#pragma once

// The production wiring of a Context: the real keychain, HTTP client,
// process runner, clock, environment and settings, and the process's one
// host state. Shared by the app and by quorvend-invoke so both run commands
// the same way.
#include <memory>

#include "core/context.h"

namespace qv::commands {

class HostServices {
public:
    explicit HostServices(core::EventSink& events);
    ~HostServices();
    const core::Context& context() const { return *m_context; }

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    std::unique_ptr<core::Context> m_context;
};

}  // namespace qv::commands
