#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

bool is_valid_utf8(std::string_view bytes);

// The index of the first byte that does not start a well-formed sequence,
// or nothing for valid UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// The length of the well-formed sequence that starts at `at` (1 to 4), or 0
// when none starts there.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

// Replaces every invalid UTF-8 sequence with U+FFFD (maximal-subpart rule, as
// WHATWG's decoder and Rust's from_utf8_lossy do).
// Valid text comes back as it is: copied once from a view, moved from a
// string handed over.
std::string clean_utf8(std::string_view bytes);
std::string clean_utf8(std::string&& bytes);

}  // namespace qv::platform
