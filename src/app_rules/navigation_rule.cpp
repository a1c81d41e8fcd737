/*
 * Reduces URLs to origin texts and checks navigations against a list of them. The constructor
 * normalises each allowed origin through navigation_origin, and allows compares a target's origin
 * with each stored one as exact text.
 */
#include "app_rules/navigation_rule.h"

#include "platform/url/url.h"

namespace qv::app {

namespace url = platform::url;

std::string navigation_origin(std::string_view uri) {
    auto parsed = url::parse(uri);
    if (!parsed)
        return {};
    // A blob: URL belongs to the origin of the document that made it.
    if (parsed->scheme() == "blob") {
        auto inner = url::parse(parsed->path());
        // Only an inner http, https or quorvend URL yields an origin, so allows refuses a blob
        // wrapping anything else.
        if (!inner || (inner->scheme() != "http" && inner->scheme() != "https" && inner->scheme() != "quorvend"))
            return {};
        parsed = std::move(inner);
    }
    return parsed->origin_text();
}

NavigationRule::NavigationRule(const std::vector<std::string>& origins) {
    // Texts yielding no origin are dropped, so an empty list admits only the two about: documents.
    for (const auto& origin : origins)
        if (std::string normalised = navigation_origin(origin); !normalised.empty())
            m_origins.push_back(std::move(normalised));
}

bool NavigationRule::allows(std::string_view uri) const {
    if (uri == "about:blank" || uri == "about:srcdoc")
        return true;
    const std::string origin = navigation_origin(uri);
    if (origin.empty())
        return false;
    for (const auto& allowed : m_origins)
        if (origin == allowed)
            return true;
    return false;
}

}  // namespace qv::app
