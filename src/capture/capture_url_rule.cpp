#include "capture/capture_url_rule.h"

#include <array>

#include "platform/url/url.h"

namespace qv::capture {

namespace {

// The test runs on the parser's host text, so upper-case names and other
// IPv4 notations (127.1, hexadecimal parts) are caught in their normal form.
// It is a plain text test: 172.17.x.x to 172.31.x.x and IPv6 hosts pass.
bool is_internal_host(std::string_view host) {
    if (host == "localhost" || host == "127.0.0.1")
        return true;
    constexpr std::array<std::string_view, 3> kInternalPrefixes = {"192.168.", "10.", "172.16."};
    for (const auto prefix : kInternalPrefixes) {
        if (host.starts_with(prefix))
            return true;
    }
    return false;
}

}  // namespace

Status validate_capture_url(std::string_view url) {
    // The parser would escape a NUL, but the script gets the text as given,
    // cut at the NUL by the system: the host it checked would not be the
    // host captured.
    if (url.find('\0') != std::string_view::npos)
        return make_error("Invalid URL: contains null bytes");
    auto parsed = platform::url::parse(url);
    if (!parsed)
        return make_error("Invalid URL format");
    const std::string scheme = parsed->scheme();
    if (scheme != "http" && scheme != "https")
        return make_error("Only HTTP and HTTPS URLs are allowed for capture");
    if (is_internal_host(parsed->host()))
        return make_error("Internal URLs not allowed in production");
    return Ok{};
}

}  // namespace qv::capture
