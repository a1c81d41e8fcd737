/*
 * Reads one JSON text into a checked object and hands out typed field values from it. parse runs
 * the strict JSON parser, refuses anything that is not an object, and refuses the first entry of
 * field_names that the parser reported as a repeated top-level key; keys outside field_names are
 * neither checked nor read. The readers then look a field up with find and convert it, failing
 * with a message that names the missing field or the wrong type.
 */
#include "auth/strict_record.h"

#include <algorithm>

#include "core/json_reader.h"

namespace qv::auth {

namespace {

// Only an unsigned JSON number passes; a signed integer that is not unsigned can only be negative,
// and floats, strings and null fall through to the generic type message.
Result<std::uint64_t> as_u64(const core::Json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer())  // a negative integer
        return make_error("invalid value: integer `" + value.dump() + "`, expected u64");
    return make_error(core::invalid_type_reason(value, "u64"));
}

}  // namespace

Result<StrictRecord> StrictRecord::parse(std::string_view text, std::string_view record_name,
                                         std::initializer_list<std::string_view> field_names) {
    QV_TRY(core::JsonRead parsed, core::parse_json_strict(text));
    if (!parsed.value.is_object())
        return make_error(core::invalid_type_reason(parsed.value, record_name));
    // Report a repeated field in the order the record declares its fields.
    for (const auto name : field_names) {
        const auto& duplicates = parsed.duplicate_top_level_keys;
        if (std::find(duplicates.begin(), duplicates.end(), name) != duplicates.end())
            return make_error("duplicate field `" + std::string(name) + "`");
    }
    return StrictRecord(std::move(parsed.value));
}

const core::Json* StrictRecord::find(std::string_view field) const {
    const auto it = m_object.find(std::string(field));
    return it == m_object.end() ? nullptr : &*it;
}

Result<std::uint64_t> StrictRecord::required_u64(std::string_view field) const {
    const core::Json* value = find(field);
    if (value == nullptr)
        return make_error("missing field `" + std::string(field) + "`");
    return as_u64(*value);
}

Result<std::uint64_t> StrictRecord::u64_or(std::string_view field, std::uint64_t fallback) const {
    const core::Json* value = find(field);
    if (value == nullptr)
        return fallback;
    return as_u64(*value);
}

Result<std::string> StrictRecord::required_text(std::string_view field) const {
    const core::Json* value = find(field);
    if (value == nullptr)
        return make_error("missing field `" + std::string(field) + "`");
    if (!value->is_string())
        return make_error(core::invalid_type_reason(*value, "a string"));
    return value->get<std::string>();
}

// Absent and null both read as an empty optional, while a number, array or object is refused.
Result<std::optional<std::string>> StrictRecord::optional_text(std::string_view field) const {
    const core::Json* value = find(field);
    if (value == nullptr || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return make_error(core::invalid_type_reason(*value, "a string"));
    return std::optional<std::string>(value->get<std::string>());
}

}  // namespace qv::auth
