// The Url value: its accessors and the href serialiser.
#include "platform/url/url.h"

#include "platform/url/special_schemes.h"

namespace qv::platform::url {

namespace {

std::string serialise(const Url::Components& parts) {
    std::string out = parts.scheme + ":";
    if (parts.host) {
        out += "//";
        if (!parts.username.empty() || !parts.password.empty()) {
            out += parts.username;
            if (!parts.password.empty())
                out += ":" + parts.password;
            out += "@";
        }
        out += *parts.host;
        if (parts.port)
            out += ":" + std::to_string(*parts.port);
    }
    // A path that starts with "//" and no host would read back as a host:
    // "/." keeps it a path.
    if (!parts.host && !parts.opaque_path && parts.path.size() > 1 && parts.path[0] == '/' && parts.path[1] == '/')
        out += "/.";
    out += parts.path;
    if (parts.query)
        out += "?" + *parts.query;
    if (parts.fragment)
        out += "#" + *parts.fragment;
    return out;
}

}  // namespace

Url::Url(Components components) : m_parts(std::move(components)), m_href(serialise(m_parts)) {}

std::string Url::scheme() const { return m_parts.scheme; }
bool Url::is_special() const { return is_special_scheme(m_parts.scheme); }
std::string Url::host() const { return m_parts.host.value_or(""); }
bool Url::has_host() const { return m_parts.host.has_value(); }
std::optional<std::uint16_t> Url::port() const { return m_parts.port; }
std::optional<std::uint16_t> Url::port_or_default() const {
    if (m_parts.port)
        return m_parts.port;
    return default_port(m_parts.scheme);
}
std::string Url::username() const { return m_parts.username; }
std::string Url::password() const { return m_parts.password; }
std::string Url::path() const { return m_parts.path; }
std::optional<std::string> Url::query() const { return m_parts.query; }
std::optional<std::string> Url::fragment() const { return m_parts.fragment; }
QueryPairs Url::query_pairs() const { return form_urldecode(m_parts.query.value_or("")); }

std::string Url::origin_text() const {
    if (!m_parts.host || m_parts.host->empty())
        return {};
    std::string origin = m_parts.scheme + "://" + *m_parts.host;
    if (m_parts.port)
        origin += ":" + std::to_string(*m_parts.port);
    return origin;
}

}  // namespace qv::platform::url
