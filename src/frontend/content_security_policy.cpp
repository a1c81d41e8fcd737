/*
 * Builds the content-security policy from the manifest's directive object. Five host placeholders
 * are filled from the host settings, and each directive is split into its space-separated sources.
 * Directives are kept in the order read. admit later adds 'self' and extra sources to one
 * directive, creating it at the end if it is absent. serialise joins everything into the header
 * text.
 */
#include "frontend/content_security_policy.h"

#include <algorithm>

namespace qv::frontend {

namespace {

// Drops the first label only when the name has at least two dots: "a.b.c" gives "b.c", while "b.c"
// stays as it is.
std::string without_first_label(const std::string& name) {
    const auto dots = std::count(name.begin(), name.end(), '.');
    if (dots < 2)
        return name;
    return name.substr(name.find('.') + 1);
}

std::vector<std::string> split_sources(std::string_view text) {
    std::vector<std::string> sources;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const auto end = std::min(text.find(' ', start), text.size());
        sources.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return sources;
}

Result<std::string> fill_placeholders(std::string text, const PolicyHostSettings& hosts) {
    const std::pair<std::string_view, const std::string*> names[] = {
        {"{identity_signin_host}", &hosts.identity_signin_host},
        {"{identity_signin_domain}", &hosts.identity_signin_domain},
        {"{blob_endpoint_domain}", &hosts.blob_endpoint_domain},
        {"{cloud_service_domain}", &hosts.cloud_service_domain},
        {"{api_gateway_domain}", &hosts.api_gateway_domain},
    };
    for (const auto& [placeholder, value] : names) {
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
            text.replace(at, placeholder.size(), *value);
    }
    // Any '{' left after the five replacements refuses the whole policy, whether it comes from an
    // unknown placeholder or from a substituted value.
    if (text.find('{') != std::string::npos)
        return make_error("Invalid content-security policy: unknown setting in \"" + text + "\"");
    return text;
}

}  // namespace

PolicyHostSettings policy_host_settings(const core::HostSettings& settings) {
    // The sign-in domain and the cloud-service domain are the sign-in host and the blob endpoint
    // domain with their first label dropped.
    return PolicyHostSettings{
        settings.identity_signin_host,
        without_first_label(settings.identity_signin_host),
        settings.blob_endpoint_domain,
        without_first_label(settings.blob_endpoint_domain),
        settings.api_gateway_domain,
    };
}

Result<ContentSecurityPolicy> ContentSecurityPolicy::from_manifest(const core::Json& csp,
                                                                   const PolicyHostSettings& hosts) {
    if (!csp.is_object())
        return make_error("Invalid content-security policy: expected an object of directives");
    ContentSecurityPolicy policy;
    for (const auto& [name, value] : csp.items()) {
        if (!value.is_string())
            return make_error("Invalid content-security policy: directive " + name + " is not a text");
        QV_TRY(std::string filled, fill_placeholders(value.get<std::string>(), hosts));
        // Directives keep the order in which csp.items() yields them, and serialise writes them in
        // that order.
        policy.m_directives.emplace_back(name, split_sources(filled));
    }
    return policy;
}

const std::vector<std::string>* ContentSecurityPolicy::sources(std::string_view directive) const {
    for (const auto& [name, sources] : m_directives)
        if (name == directive)
            return &sources;
    return nullptr;
}

void ContentSecurityPolicy::admit(std::string_view directive, const std::vector<std::string>& sources) {
    auto it = std::find_if(m_directives.begin(), m_directives.end(),
                           [&](const Directive& d) { return d.first == directive; });
    if (it == m_directives.end()) {
        m_directives.emplace_back(std::string(directive), std::vector<std::string>{});
        it = std::prev(m_directives.end());
    }
    auto& list = it->second;
    // 'self' is added at most once, but the given sources are appended without checking for ones
    // already present.
    if (std::find(list.begin(), list.end(), "'self'") == list.end())
        list.push_back("'self'");
    list.insert(list.end(), sources.begin(), sources.end());
}

std::string ContentSecurityPolicy::serialise() const {
    std::string out;
    for (const auto& [name, sources] : m_directives) {
        if (!out.empty())
            out += "; ";
        out += name;
        for (const auto& source : sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

}  // namespace qv::frontend
