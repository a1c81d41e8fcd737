#pragma once

// Error texts carry what servers answer, and a server may echo the request
// it got: its URL with the SAS signature, or a copy source URL with one. No
// error text leaves the host with a signature in it.
#include <string>

namespace qv::core {

// The text with the value of every `sig` parameter replaced by "REDACTED":
// `sig=…` in any letter case, also with its "=" percent-encoded once or more
// ("sig%3D…", "sig%253D…"). The value runs over the characters a signature
// is written with (letters, digits, "+/=-_.~" and their percent-encoded
// forms) and ends at anything else ("&", "&amp;", a blank, a quote, "<").
std::string redact_signatures(std::string text);

}  // namespace qv::core
