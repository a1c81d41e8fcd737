#pragma once

// The content-security policy of window main's documents: ten directives,
// each with one source list, and the host settings that fill the
// "connect-src" list.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/host_settings.h"
#include "core/json.h"

namespace qv::frontend {

// The five host names and domains "connect-src" admits.
struct PolicyHostSettings {
    std::string identity_signin_host;
    std::string identity_signin_domain;
    std::string blob_endpoint_domain;
    std::string cloud_service_domain;
    std::string api_gateway_domain;
};

// The sign-in domain is the sign-in host without its first label
// ("login.microsoftonline.com" -> "microsoftonline.com"); the cloud service
// domain is the blob endpoint domain without its first label
// ("blob.core.windows.net" -> "core.windows.net"). A name of two labels or
// fewer is kept whole, so "*.<domain>" never widens to a top-level domain.
PolicyHostSettings policy_host_settings(const core::HostSettings& settings);

class ContentSecurityPolicy {
public:
    using Directive = std::pair<std::string, std::vector<std::string>>;

    // From the manifest's "csp" object: directive name -> source list text
    // with "{identity_signin_host}" and the other settings as placeholders.
    static Result<ContentSecurityPolicy> from_manifest(const core::Json& csp, const PolicyHostSettings& hosts);

    const std::vector<Directive>& directives() const { return m_directives; }
    const std::vector<std::string>* sources(std::string_view directive) const;

    // Adds "'self'" when the directive lacks it, then the sources, in
    // order (duplicates kept). A directive that is missing is created.
    void admit(std::string_view directive, const std::vector<std::string>& sources);

    // "name source source; name source; …"
    std::string serialise() const;

private:
    std::vector<Directive> m_directives;
};

}  // namespace qv::frontend
