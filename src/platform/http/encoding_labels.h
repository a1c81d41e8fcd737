#pragma once

// WHATWG Encoding labels ("latin1", "utf8", "sjis", ...) mapped to their
// encoding's name ("windows-1252", "UTF-8", "Shift_JIS", ...).
#include <optional>
#include <string_view>

namespace qv::platform::http {

// `label` is matched after trimming ASCII blanks and ASCII case-insensitively;
// nothing when the label is not one of the standard's.
std::optional<std::string_view> encoding_for_label(std::string_view label);

}  // namespace qv::platform::http
