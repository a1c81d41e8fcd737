/*
 * Converts a parsed JSON value into FieldValues, one slot per field of a RecordSpec, in
 * declaration order. read_record_from picks the path. An object is read either by walking its keys
 * in sorted byte order or by looking up required fields before optional ones. An array is read by
 * position when the spec allows it. read_record_text parses strictly and refuses repeated
 * top-level keys before reading. The take_ helpers then pull typed values out of the slots, and
 * the non-const overloads move binary bytes out of the Json.
 */
#include "core/strict_record.h"

#include <algorithm>
#include <utility>

#include "core/json_reader.h"

namespace qv::core {

namespace {

std::string backticked(std::string_view name) { return "`" + std::string(name) + "`"; }

// Only the two optional kinds may be absent; every other kind, Bytes included, turns an absent key
// into a "missing field" failure.
bool is_required(FieldKind kind) { return kind != FieldKind::OptionalText && kind != FieldKind::OptionalU64; }

// An empty alias never matches, so a field without one answers only to its own name.
bool names(const FieldSpec& field, std::string_view key) {
    return key == field.name || (!field.alias.empty() && key == field.alias);
}

Result<std::uint64_t> read_u64(const Json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    // is_number_unsigned already failed, so this integer is negative: -1 gives "invalid value:
    // integer `-1`, expected u64". Floats and other types get the type reason.
    if (value.is_number_integer())  // a negative integer
        return make_error("invalid value: integer `" + value.dump() + "`, expected u64");
    return make_error(invalid_type_reason(value, "u64"));
}

// `J` is Json, whose bytes a field takes over, or const Json, whose bytes
// a field copies.
template <class J>
Result<FieldValue> convert(const FieldSpec& field, J& value) {
    switch (field.kind) {
    case FieldKind::OptionalText:
        // A null optional text gives a default-constructed FieldValue; anything else falls through
        // to the Text check, so 5 fails as not a string.
        if (value.is_null())
            return FieldValue();
        [[fallthrough]];
    case FieldKind::Text:
        if (!value.is_string())
            return make_error(invalid_type_reason(value, "a string"));
        return FieldValue(value.template get<std::string>());
    // With a non-const Json, read_bytes moves binary bytes out and leaves null behind.
    case FieldKind::Bytes: {
        QV_TRY(auto bytes, read_bytes(value));
        return FieldValue(std::move(bytes));
    }
    // OptionalU64 differs only when the key is absent; a present null fails in read_u64 as an
    // invalid type.
    case FieldKind::U64:
    case FieldKind::OptionalU64: {
        QV_TRY(const std::uint64_t number, read_u64(value));
        return FieldValue(number);
    }
    }
    return make_error("unknown field kind");
}

template <class J>
Result<FieldValues> read_keys_in_byte_order(const RecordSpec& record, J& object) {
    std::vector<std::pair<std::string_view, J*>> entries;
    entries.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        entries.emplace_back(it.key(), &it.value());
    // Sorting makes the first failure the one of the smallest key: for keys "b" and "a" that are
    // both bad, "a"'s error is reported.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    FieldValues values(record.fields.size());
    std::vector<bool> seen(record.fields.size(), false);
    // Keys that name no field are skipped.
    for (const auto& [key, value] : entries) {
        const auto field = std::find_if(record.fields.begin(), record.fields.end(),
                                        [&](const FieldSpec& candidate) { return names(candidate, key); });
        if (field == record.fields.end())
            continue;
        const auto index = static_cast<std::size_t>(field - record.fields.begin());
        // A name and its alias map to the same index, so the second one in byte order reports the
        // duplicate under the field's name.
        if (seen[index])
            return make_error("duplicate field " + backticked(field->name));
        QV_TRY(values[index], convert(*field, *value));
        seen[index] = true;
    }
    // Missing fields are checked only after every present key has converted, so a bad value is
    // reported before a missing field.
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        if (!seen[i] && is_required(record.fields[i].kind))
            return make_error("missing field " + backticked(record.fields[i].name));
    }
    return values;
}

// The value under either spelling of the field; nullptr when absent.
template <class J>
Result<J*> find_field(const FieldSpec& field, J& object) {
    // Both spellings present is refused even when the field is optional and one of them is null.
    const auto named = object.find(std::string(field.name));
    const auto aliased = field.alias.empty() ? object.end() : object.find(std::string(field.alias));
    if (named != object.end() && aliased != object.end())
        return make_error("duplicate field " + backticked(field.name));
    if (named != object.end())
        return &*named;
    return aliased == object.end() ? static_cast<J*>(nullptr) : &*aliased;
}

template <class J>
Result<FieldValues> read_required_first(const RecordSpec& record, J& object) {
    FieldValues values(record.fields.size());
    // Two passes: every required field is looked up and converted before any optional one, so a
    // missing required field is reported ahead of a bad optional value.
    for (const bool required : {true, false}) {
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            const FieldSpec& field = record.fields[i];
            if (is_required(field.kind) != required)
                continue;
            QV_TRY(J* value, find_field(field, object));
            if (value == nullptr) {
                if (required)
                    return make_error("missing field " + backticked(field.name));
                continue;
            }
            QV_TRY(values[i], convert(field, *value));
        }
    }
    return values;
}

// Length 3 against 2 fields gives "expected fewer elements in array"; length 1 against 2 gives
// "expected struct <name> with 2 elements".
Error wrong_length(const RecordSpec& record, std::size_t length) {
    if (length > record.fields.size())
        return make_error("invalid length " + std::to_string(length) + ", expected fewer elements in array");
    return make_error("invalid length " + std::to_string(length) + ", expected struct " + std::string(record.name) +
                      " with " + std::to_string(record.fields.size()) + " elements");
}

template <class J>
Result<FieldValues> read_array(const RecordSpec& record, J& array) {
    // LengthFirst checks the length before converting anything. Otherwise elements convert in
    // order, so [bad] against two fields fails on element 0, not on the length.
    if (record.array_form == ArrayForm::LengthFirst && array.size() != record.fields.size())
        return wrong_length(record, array.size());
    FieldValues values;
    values.reserve(record.fields.size());
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        if (i >= array.size())
            return wrong_length(record, array.size());
        QV_TRY(auto value, convert(record.fields[i], array[i]));
        values.push_back(std::move(value));
    }
    // Extra elements are refused only after every field has converted.
    if (array.size() > record.fields.size())
        return wrong_length(record, array.size());
    return values;
}

Status refuse_duplicates(const RecordSpec& record, const std::vector<std::string>& duplicates) {
    const auto given_twice = [&](const FieldSpec& field) {
        return std::any_of(duplicates.begin(), duplicates.end(),
                           [&](const std::string& key) { return names(field, key); });
    };
    // Declared order reports the first field in the spec that was given twice; the other branch
    // reports the field of the first duplicate key in byte order. Duplicate keys that name no
    // field pass.
    if (record.duplicate_order == DuplicateOrder::Declared) {
        for (const FieldSpec& field : record.fields)
            if (given_twice(field))
                return make_error("duplicate field " + backticked(field.name));
        return Ok{};
    }
    // `duplicates` comes in ascending byte order.
    for (const std::string& key : duplicates)
        for (const FieldSpec& field : record.fields)
            if (names(field, key))
                return make_error("duplicate field " + backticked(field.name));
    return Ok{};
}

template <class J>
Result<FieldValues> read_record_from(const RecordSpec& record, J& value) {
    if (value.is_object())
        return record.field_order == FieldOrder::KeysInByteOrder ? read_keys_in_byte_order(record, value)
                                                                 : read_required_first(record, value);
    if (value.is_array() && record.array_form != ArrayForm::Refused)
        return read_array(record, value);
    return make_error(invalid_type_reason(value, "struct " + std::string(record.name)));
}

}  // namespace

Result<FieldValues> read_record(const RecordSpec& record, const Json& value) { return read_record_from(record, value); }

Result<FieldValues> read_record(const RecordSpec& record, Json& value) { return read_record_from(record, value); }

Result<FieldValues> read_record_text(const RecordSpec& record, std::string_view text) {
    QV_TRY(JsonRead parsed, parse_json_strict(text));
    // duplicate_top_level_keys concerns only a top-level object, so arrays and other values go
    // straight to read_record.
    if (parsed.value.is_object())
        QV_CHECK(refuse_duplicates(record, parsed.duplicate_top_level_keys));
    return read_record(record, parsed.value);
}

Result<std::vector<std::uint8_t>> read_bytes(Json& value) {
    // Anything not binary goes to the const overload, which builds bytes from a number array.
    if (!value.is_binary())
        return read_bytes(std::as_const(value));
    // Taken, not copied; what is left reads as no bytes at all, so a
    // second reader fails instead of seeing an empty sequence.
    std::vector<std::uint8_t> bytes = std::move(static_cast<std::vector<std::uint8_t>&>(value.get_binary()));
    value = nullptr;
    return bytes;
}

Result<std::vector<std::uint8_t>> read_bytes(const Json& value) {
    if (value.is_binary())  // read straight from the call's text
        return std::vector<std::uint8_t>(value.get_binary());
    if (!value.is_array())
        return make_error(invalid_type_reason(value, "a sequence"));
    std::vector<std::uint8_t> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_number_integer())
            return make_error(invalid_type_reason(item, "u8"));
        // Unsigned values compare as u64 and signed ones are bounded on both sides, so 256 and -1
        // both fail with "expected u8"; the cast below only ever sees 0 to 255.
        const bool fits = item.is_number_unsigned() ? item.get<std::uint64_t>() <= 255
                                                    : item.get<std::int64_t>() >= 0 && item.get<std::int64_t>() <= 255;
        if (!fits)
            return make_error("invalid value: integer `" + item.dump() + "`, expected u8");
        out.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
    }
    return out;
}

// std::get throws std::bad_variant_access when the slot holds another alternative.
std::string take_text(FieldValue& value) { return std::get<std::string>(std::move(value)); }

// Any slot that holds no string gives nullopt.
std::optional<std::string> take_optional_text(FieldValue& value) {
    if (auto* text = std::get_if<std::string>(&value))
        return std::move(*text);
    return std::nullopt;
}

std::vector<std::uint8_t> take_bytes(FieldValue& value) {
    return std::get<std::vector<std::uint8_t>>(std::move(value));
}

std::uint64_t take_u64(const FieldValue& value) { return std::get<std::uint64_t>(value); }

// The fallback is used whenever the slot holds no u64.
std::uint64_t take_u64_or(const FieldValue& value, std::uint64_t fallback) {
    const auto* number = std::get_if<std::uint64_t>(&value);
    return number != nullptr ? *number : fallback;
}

}  // namespace qv::core
