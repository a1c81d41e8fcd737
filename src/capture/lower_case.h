#pragma once

#include <string>
#include <string_view>

namespace qv::capture {

// The Unicode lower-case mapping of UTF-8 text (ICU's root-locale full
// mapping, so "İ" becomes "i̇", as other Unicode-aware tools do). Invalid
// sequences become U+FFFD first.
std::string lower_case(std::string_view text);

}  // namespace qv::capture
