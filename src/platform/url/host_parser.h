#pragma once

// WHATWG host parsing: domains (IDNA "domain to ASCII"), IPv4 in all its
// number forms, IPv6, and the opaque hosts of non-special schemes.
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::platform::url {

// Parses `input` (the host text of a URL, still percent-encoded) and
// answers the serialised host: a lower-case ASCII domain, dotted IPv4,
// "[...]" IPv6 or, when `opaque`, the percent-encoded opaque host.
Result<std::string> parse_host(std::string_view input, bool opaque);

// WHATWG "domain to ASCII" of an already percent-decoded UTF-8 domain: an
// ASCII domain is lower-cased; any other goes through UTS #46
// (non-transitional, CheckHyphens off, CheckBidi and CheckJoiners on, no
// STD3 rules, no DNS length check) with the Unicode tables of the system's
// ICU.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace qv::platform::url
