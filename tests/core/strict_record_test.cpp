// The record reader's rules, one table per rule: which fault is named first
// under each field order, required and optional fields, the array forms,
// keys given twice, and the field kinds.
#include "core/strict_record.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace qv::core {
namespace {

// Declared: zeta (text, also spelt "z"), alpha (text), mid (optional text).
// In byte order the keys run alpha, mid, z, zeta: the other way round.
constexpr std::array<FieldSpec, 3> kFields = {{
    {"zeta", "z", FieldKind::Text},
    {"alpha", "", FieldKind::Text},
    {"mid", "", FieldKind::OptionalText},
}};

RecordSpec record(FieldOrder order, ArrayForm form = ArrayForm::Refused,
                  DuplicateOrder duplicates = DuplicateOrder::Declared) {
    return RecordSpec{"Sample", kFields, order, form, duplicates};
}

// The record's three fields as texts ("-" for nothing), or the error text.
std::string outcome(const Result<FieldValues>& read) {
    if (!read)
        return read.error().message;
    std::string out;
    for (const FieldValue& value : read.value()) {
        if (!out.empty())
            out += "|";
        const auto* text = std::get_if<std::string>(&value);
        out += text != nullptr ? *text : "-";
    }
    return out;
}

struct OrderCase {
    const char* json;
    const char* keys_in_byte_order;
    const char* required_first;
};

TEST(StrictRecord, WhichFaultIsNamedFirstDependsOnTheFieldOrder) {
    const OrderCase cases[] = {
        // Two bad values: the first key in byte order, or the first declared field.
        {R"({"zeta":1,"alpha":true})", "invalid type: boolean `true`, expected a string",
         "invalid type: integer `1`, expected a string"},
        // A bad optional value and an absent required field: byte order reads
        // every given key before it looks for what is missing.
        {R"({"zeta":"z","mid":5})", "invalid type: integer `5`, expected a string", "missing field `alpha`"},
        // Two absent required fields: the first declared, in both orders.
        {R"({"mid":"m"})", "missing field `zeta`", "missing field `zeta`"},
        {R"({})", "missing field `zeta`", "missing field `zeta`"},
        // Keys the table does not name are skipped, whatever their values.
        {R"({"zeta":"z","alpha":"a","extra":[1,{}],"Alpha":7})", "z|a|-", "z|a|-"},
        // An optional field null or absent is nothing; the alias reads the field.
        {R"({"z":"z","alpha":"a","mid":null})", "z|a|-", "z|a|-"},
        {R"({"alpha":"a","zeta":"z","mid":"m"})", "z|a|m", "z|a|m"},
        // A field under both spellings is a duplicate.
        {R"({"zeta":"1","z":"2","alpha":"a"})", "duplicate field `zeta`", "duplicate field `zeta`"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = Json::parse(c.json);
        EXPECT_EQ(outcome(read_record(record(FieldOrder::KeysInByteOrder), value)), c.keys_in_byte_order);
        EXPECT_EQ(outcome(read_record(record(FieldOrder::RequiredFirst), value)), c.required_first);
    }
}

struct ArrayCase {
    const char* json;
    const char* element_by_element;
    const char* length_first;
};

TEST(StrictRecord, ArraysAreReadInDeclarationOrderWhereTheTableAllowsThem) {
    const ArrayCase cases[] = {
        {R"(["z","a","m"])", "z|a|m", "z|a|m"},
        {R"(["z","a",null])", "z|a|-", "z|a|-"},
        // A short array: its first absent element, or its length at once.
        {R"(["z","a"])", "invalid length 2, expected struct Sample with 3 elements",
         "invalid length 2, expected struct Sample with 3 elements"},
        {R"([1])", "invalid type: integer `1`, expected a string",
         "invalid length 1, expected struct Sample with 3 elements"},
        {R"([])", "invalid length 0, expected struct Sample with 3 elements",
         "invalid length 0, expected struct Sample with 3 elements"},
        // A long one: its elements first, or its length.
        {R"(["z","a","m","extra"])", "invalid length 4, expected fewer elements in array",
         "invalid length 4, expected fewer elements in array"},
        {R"(["z",false,"m","extra"])", "invalid type: boolean `false`, expected a string",
         "invalid length 4, expected fewer elements in array"},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = Json::parse(c.json);
        EXPECT_EQ(outcome(read_record(record(FieldOrder::RequiredFirst, ArrayForm::ElementByElement), value)),
                  c.element_by_element);
        EXPECT_EQ(outcome(read_record(record(FieldOrder::KeysInByteOrder, ArrayForm::LengthFirst), value)),
                  c.length_first);
        // Where arrays are refused, an array is a value of the wrong type.
        EXPECT_EQ(outcome(read_record(record(FieldOrder::RequiredFirst), value)),
                  "invalid type: sequence, expected struct Sample");
    }
}

TEST(StrictRecord, AValueThatIsNoRecordIsNamedByItsType) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("x")", "invalid type: string \"x\", expected struct Sample"},
        {"5", "invalid type: integer `5`, expected struct Sample"},
        {"null", "invalid type: null, expected struct Sample"},
        {"true", "invalid type: boolean `true`, expected struct Sample"},
    };
    for (const auto& [json, error] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(outcome(read_record(record(FieldOrder::KeysInByteOrder, ArrayForm::ElementByElement),
                                      Json::parse(json))),
                  error);
    }
}

struct DuplicateCase {
    const char* text;
    const char* declared;
    const char* keys_in_byte_order;
};

// In stored text a key given twice is refused before any field is read,
// where a parsed value would silently keep the last one.
TEST(StrictRecord, KeysGivenTwiceInTextAreRefusedFirst) {
    const DuplicateCase cases[] = {
        {R"({"zeta":"1","zeta":"2","alpha":"a"})", "duplicate field `zeta`", "duplicate field `zeta`"},
        // Two keys given twice: the first declared, or the first in byte order.
        {R"({"zeta":"1","alpha":"a","zeta":"2","alpha":"b"})", "duplicate field `zeta`", "duplicate field `alpha`"},
        // Before a bad value and before a missing field.
        {R"({"alpha":5,"mid":"m","mid":"n"})", "duplicate field `mid`", "duplicate field `mid`"},
        // Keys the table does not name may come twice.
        {R"({"x":1,"x":2,"zeta":"z","alpha":"a"})", "z|a|-", "z|a|-"},
        {R"({"zeta":"z","alpha":"a"})", "z|a|-", "z|a|-"},
    };
    for (const DuplicateCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(read_record_text(
                      record(FieldOrder::RequiredFirst, ArrayForm::Refused, DuplicateOrder::Declared), c.text)),
                  c.declared);
        EXPECT_EQ(outcome(read_record_text(record(FieldOrder::RequiredFirst, ArrayForm::Refused,
                                                  DuplicateOrder::KeysInByteOrder),
                                           c.text)),
                  c.keys_in_byte_order);
    }
    // Text that is not exactly one JSON value is no record.
    for (const char* text : {R"({"zeta":"z","alpha":"a"} x)", "", R"({"zeta":)"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_record_text(record(FieldOrder::RequiredFirst), text).ok());
    }
}

constexpr std::array<FieldSpec, 3> kNumberFields = {{
    {"count", "", FieldKind::U64},
    {"limit", "", FieldKind::OptionalU64},
    {"data", "", FieldKind::Bytes},
}};

TEST(StrictRecord, NumbersAndBytesKeepTheirRanges) {
    const RecordSpec numbers{"Numbers", kNumberFields, FieldOrder::RequiredFirst, ArrayForm::Refused};
    const auto read = [&](const std::string& json) { return read_record(numbers, Json::parse(json)); };

    auto full = read(R"({"count":18446744073709551615,"limit":0,"data":[0,255,7]})");
    ASSERT_TRUE(full.ok()) << full.error().message;
    EXPECT_EQ(take_u64(full.value()[0]), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(take_u64_or(full.value()[1], 9), 0u);
    EXPECT_EQ(take_bytes(full.value()[2]), (std::vector<std::uint8_t>{0, 255, 7}));

    auto no_limit = read(R"({"count":1,"data":[]})");
    ASSERT_TRUE(no_limit.ok()) << no_limit.error().message;
    EXPECT_EQ(take_u64_or(no_limit.value()[1], 9), 9u);

    const std::pair<const char*, const char*> refused[] = {
        {R"({"count":-1,"data":[]})", "invalid value: integer `-1`, expected u64"},
        {R"({"count":1.5,"data":[]})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"count":"1","data":[]})", "invalid type: string \"1\", expected u64"},
        // An optional number may be absent, but null is refused.
        {R"({"count":1,"limit":null,"data":[]})", "invalid type: null, expected u64"},
        {R"({"count":1,"data":[256]})", "invalid value: integer `256`, expected u8"},
        {R"({"count":1,"data":[-1]})", "invalid value: integer `-1`, expected u8"},
        {R"({"count":1,"data":[1.0]})", "invalid type: floating point `1.0`, expected u8"},
        {R"({"count":1,"data":"AAE="})", "invalid type: string \"AAE=\", expected a sequence"},
        {R"({"count":1})", "missing field `data`"},
    };
    for (const auto& [json, error] : refused) {
        SCOPED_TRACE(json);
        EXPECT_EQ(outcome(read(json)), error);
    }
}

}  // namespace
}  // namespace qv::core
