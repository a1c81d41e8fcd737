#pragma once

#include <string>
#include <string_view>

namespace qv::platform {

bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence with U+FFFD (maximal-subpart rule, as
// WHATWG's decoder and Rust's from_utf8_lossy do).
std::string clean_utf8(std::string_view bytes);

}  // namespace qv::platform
