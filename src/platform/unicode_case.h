#pragma once

// Unicode case mapping of UTF-8 text for user-facing and user-typed text
// (file paths, method names), where ASCII rules are not enough. ICU's
// root-locale full mapping: no Turkish or Lithuanian tailoring, so the
// result does not depend on the user's language settings, and one character
// may map to several ("ß" upper-cases to "SS", "İ" lower-cases to "i̇").
// Protocol text takes the ASCII rules of platform/ascii.h instead.
#include <string>
#include <string_view>

namespace qv::platform {

// Invalid UTF-8 sequences become U+FFFD first.
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

}  // namespace qv::platform
