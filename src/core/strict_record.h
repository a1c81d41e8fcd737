#pragma once

// The one reader of records that come as outside JSON: command arguments,
// the stored settings, token answers and the stored token metadata. A record
// is a table of fields; keys the table does not name are skipped. A fault is
// named in the JSON reader's words: "missing field `x`", "duplicate field
// `x`", "invalid type: integer `5`, expected a string",
// "invalid length 3, expected struct X with 4 elements". The page and the
// stored items see these texts, so which fault is named first, when there
// are several, belongs to each record's table as well.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/json.h"

namespace qv::core {

enum class FieldKind {
    Text,          // a string
    OptionalText,  // a string, or null or absent for nothing
    Bytes,         // an array of integers from 0 to 255
    U64,           // an integer from 0 to 2^64 - 1
    OptionalU64,   // the same, or absent for nothing (null is refused)
};

struct FieldSpec {
    std::string_view name;   // the name in every reading error
    std::string_view alias;  // a second spelling of the key; empty for none
    FieldKind kind;
};

// Where the field `name` stands in a table (and so in the record's array
// form and in its FieldValues); a name the table lacks does not compile
// where the position is a constant.
constexpr std::size_t field_position(std::span<const FieldSpec> fields, std::string_view name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return i;
    throw "no such field";
}

// The order an object's fields are read in; the first fault met is named.
enum class FieldOrder {
    // The given keys in ascending byte order, whatever order they were
    // written in; after them, the first absent required field in
    // declaration order.
    KeysInByteOrder,
    // The required fields in declaration order (an absent one is missing
    // where it comes), then the optional ones.
    RequiredFirst,
};

enum class ArrayForm {
    Refused,           // only an object is the record
    ElementByElement,  // the fields in declaration order; a short array fails at its first absent element
    LengthFirst,       // the same, but a wrong length fails before any element is read
};

// Text only: the order in which keys given twice are looked for.
enum class DuplicateOrder { Declared, KeysInByteOrder };

struct RecordSpec {
    std::string_view name;  // "TokenResponse"; errors say "struct TokenResponse"
    std::span<const FieldSpec> fields;
    FieldOrder field_order;
    ArrayForm array_form;
    DuplicateOrder duplicate_order = DuplicateOrder::Declared;
};

// One field after reading, monostate when an optional field had no value.
using FieldValue = std::variant<std::monostate, std::string, std::vector<std::uint8_t>, std::uint64_t>;
using FieldValues = std::vector<FieldValue>;  // in the table's order

// Reads a JSON value as the record: an object matched by its keys (a field
// given under both spellings is a duplicate), or, where the table allows
// it, an array of the fields in declaration order. From a value that is not
// const, a bytes field takes the value's bytes over instead of copying them.
Result<FieldValues> read_record(const RecordSpec& record, const Json& value);
Result<FieldValues> read_record(const RecordSpec& record, Json& value);

// Reads text holding exactly one JSON value as the record; an object's key
// of the record given twice is refused before any field is read.
Result<FieldValues> read_record_text(const RecordSpec& record, std::string_view text);

// A bytes value: a JSON array of integers from 0 to 255. From a value that
// is not const, bytes read straight from a call's text are moved out (the
// value is left null).
Result<std::vector<std::uint8_t>> read_bytes(const Json& value);
Result<std::vector<std::uint8_t>> read_bytes(Json& value);

std::string take_text(FieldValue& value);
std::optional<std::string> take_optional_text(FieldValue& value);
std::vector<std::uint8_t> take_bytes(FieldValue& value);
std::uint64_t take_u64(const FieldValue& value);
std::uint64_t take_u64_or(const FieldValue& value, std::uint64_t fallback);

}  // namespace qv::core
