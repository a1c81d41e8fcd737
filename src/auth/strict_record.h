#pragma once

// Field readers shared by the sign-in records that are read from outside JSON
// (token metadata, user claims, token endpoint answers). They follow one rule
// set: the text holds exactly one JSON object, keys the record does not name
// are skipped, a named key given twice is refused, and the first missing
// required field (in declaration order) is named.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json.h"

namespace qv::auth {

class StrictRecord {
public:
    // Parses `text` and checks that it is an object whose named keys occur
    // once. `record_name` is what the reader expected ("struct TokenMetadata").
    static Result<StrictRecord> parse(std::string_view text, std::string_view record_name,
                                      std::initializer_list<std::string_view> field_names);

    // A required JSON integer from 0 to 2^64 - 1.
    Result<std::uint64_t> required_u64(std::string_view field) const;
    // An optional integer; absent reads as `fallback`, null is refused.
    Result<std::uint64_t> u64_or(std::string_view field, std::uint64_t fallback) const;
    // A required JSON string (null is refused).
    Result<std::string> required_text(std::string_view field) const;
    // A string, or null / absent for nothing.
    Result<std::optional<std::string>> optional_text(std::string_view field) const;

private:
    explicit StrictRecord(core::Json object) : m_object(std::move(object)) {}
    const core::Json* find(std::string_view field) const;

    core::Json m_object;
};

}  // namespace qv::auth
