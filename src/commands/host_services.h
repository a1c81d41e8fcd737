#pragma once

// The production wiring of a Context: the real keychain, HTTP client,
// process runner, clock, environment and settings. Shared by the app and by
// quorvend-invoke so both run commands the same way.
#include <memory>

#include "core/context.h"

namespace qv {

class HostServices {
public:
    explicit HostServices(EventSink& events);
    ~HostServices();
    const Context& context() const { return *m_context; }

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    std::unique_ptr<Context> m_context;
};

}  // namespace qv
