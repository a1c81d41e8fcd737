#pragma once

// JSON conventions of the host:
// - records are written with their keys in field order (ordered_json keeps
//   insertion order, so build them field by field);
// - objects built from generic maps come out with keys in ascending byte order
//   (use sorted_object);
// - every text that came from outside passes clean_utf8 before it is written,
//   so dump never throws.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qv::core {

using Json = nlohmann::ordered_json;

// Compact JSON text ("{"a":1}"), no white space. Invalid UTF-8 inside strings
// is replaced by U+FFFD rather than throwing. A binary value (a command's
// bytes) is written as the JSON array of its numbers, "[137,80,78]".
std::string to_json_text(const Json& value);

// Takes a JSON text piece by piece, in order.
using TextSink = std::function<void(std::string_view)>;

// Writes the bytes as the JSON array of their numbers ("[137,80,78]", as
// to_json_text writes a binary value) to `sink`, a block of about 1 MiB at a
// time, each formatted into `block`. The caller keeps `block` for the next
// answer: a 20 MB image is about 70 MB of text, which is then never held
// whole nor written into fresh memory.
void write_byte_array_text(std::span<const std::uint8_t> bytes, std::string& block, const TextSink& sink);

// An object whose keys are sorted in ascending byte order, whatever order the
// input had; nested objects are sorted too.
Json sorted_object(const Json& value);

// Serde-like description of a JSON value for type-mismatch reasons:
// `string "abc"`, "integer `5`", "floating point `1.5`", "boolean `true`",
// "null", "a map", "a sequence".
std::string describe_json_value(const Json& value);

// "invalid type: <found>, expected <expected>"
std::string invalid_type_reason(const Json& found, std::string_view expected);

}  // namespace qv::core
