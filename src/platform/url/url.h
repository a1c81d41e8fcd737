#pragma once

// WHATWG URL parsing and serialisation, for what the host's URL rules need.
// The serialised href is the one text handed to the HTTP layer, so the URL a
// rule checks is the URL sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace qv::platform::url {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

class Url {
public:
    // The whole serialised URL (the "href").
    const std::string& href() const { return m_href; }
    // Lower-case scheme without ":" ("https").
    std::string scheme() const;
    bool is_special() const;
    // Serialised host: domain in lower case (after IDNA), dotted IPv4, or
    // "[...]" IPv6; empty when the URL has no host.
    std::string host() const;
    bool has_host() const;
    // The explicit port; absent when none was given or it is the scheme's
    // default (WHATWG drops default ports).
    std::optional<std::uint16_t> port() const;
    // The explicit port or the scheme's default port.
    std::optional<std::uint16_t> port_or_default() const;
    std::string username() const;
    std::string password() const;
    std::string path() const;                    // serialised path ("/a/b")
    std::optional<std::string> query() const;    // without "?"
    std::optional<std::string> fragment() const; // without "#"
    // The query read as application/x-www-form-urlencoded pairs.
    QueryPairs query_pairs() const;
    // "scheme://host[:port]" (the port only when given and not the scheme's
    // default), for any scheme with a host, the application's own
    // "quorvend" too (whose origin a browser keeps opaque); empty when the
    // URL has no host or an empty one. An opaque host keeps its letter case.
    std::string origin_text() const;

    // Internal: the parser fills these.
    struct Components {
        std::string scheme;
        std::string username;
        std::string password;
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
        std::string path;  // serialised
        bool opaque_path = false;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    explicit Url(Components components);
    // An empty URL (href ""), so records holding a Url can be filled in
    // later; the HTTP client refuses to send it.
    Url() = default;
    const Components& components() const { return m_parts; }

private:
    Components m_parts;
    std::string m_href;
};

// Parses `input` (optionally against `base`). The error text is the parser's
// own short description ("relative URL without a base", "relative URL with
// a cannot-be-a-base base" (a base with an opaque path), "empty host",
// "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
// "invalid domain character", "invalid international domain name").
// Bytes of `input` that are not UTF-8 are read as U+FFFD, one per invalid
// sequence (as a browser's string conversion does).
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded reader and writer (WHATWG).
QueryPairs form_urldecode(std::string_view input);
std::string form_urlencode(const QueryPairs& pairs);

// Percent-encodes every byte that is not an ASCII letter or digit, with
// upper-case hexadecimal digits ("a b" -> "a%20b").
std::string percent_encode_alnum(std::string_view input);

}  // namespace qv::platform::url
