// The argument reader's texts: the bridge rejects a call with them before the
// command's body runs, so the page sees exactly these words.
#include "core/args.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/case_name.h"

namespace qv::core {
namespace {

// One row of the parameterised table: a payload, the reader to apply to it, and the exact error
// text expected, where `std::nullopt` means the read must succeed.
struct ReaderCase {
    const char* name;
    const char* payload;  // JSON text of the call's argument object
    // Reduced to an optional error text so that readers returning different value types can share
    // one `std::vector` of rows; the values themselves are checked separately in `ArgsValuesTest`.
    std::function<std::optional<std::string>(const Args&)> read;  // error text, or nothing
    std::optional<std::string> error;
};

// GoogleTest calls this to describe a failing parameter; printing only the name keeps it from
// dumping the `std::function` and payload.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Turns any `Result<T>` into its error message, or `std::nullopt` on success, discarding the
// value.
template <typename T>
std::optional<std::string> error_of(const Result<T>& result) {
    if (result)
        return std::nullopt;
    return result.error().message;
}

// Each factory captures the key pointer by value; every key passed in the table is a string
// literal, so the pointer stays valid while the lambda is stored in a row.
auto text(const char* key) {
    return [key](const Args& args) { return error_of(args.text(key)); };
}
auto optional_text(const char* key) {
    return [key](const Args& args) { return error_of(args.optional_text(key)); };
}
auto optional_int(const char* key) {
    return [key](const Args& args) { return error_of(args.optional_int(key)); };
}
auto text_array(const char* key) {
    return [key](const Args& args) { return error_of(args.text_array(key)); };
}
auto bytes(const char* key) {
    return [key](const Args& args) { return error_of(args.bytes(key)); };
}
auto text_object(const char* key) {
    return [key](const Args& args) { return error_of(args.text_object(key)); };
}

// Every argument failure begins with this prefix naming the key and command; it matches only
// because every row reads key `k` and the test builds `Args` with command `cmd`.
const std::string kPrefix = "invalid args `k` for command `cmd`: ";

// Runs `ErrorText` once for every `ReaderCase` listed in the `Table` instantiation below.
class ArgsReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ArgsReaderTest, ErrorText) {
    const auto& c = GetParam();
    // The command name here must stay `cmd` for `kPrefix` and the "command cmd missing required
    // key k" texts to match.
    const Args args("cmd", Json::parse(c.payload));
    // Both sides are optionals, so a success row passes only when the reader returns no error, and
    // a failure row only when the whole text matches.
    EXPECT_EQ(c.read(args), c.error);
}

// Rules the rows pin down: an empty string counts as present; a null for required text is a type
// error, not a missing key; keys are case-sensitive; integers must fit `int32_t`, from -2147483648
// to 2147483647; `1e3` is reported as floating point `1000.0`, and fractions are refused, never
// rounded; each byte must be 0..255, and a string is never taken as bytes; and the first bad
// element of an array or object decides the message.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgsReaderTest,
    testing::Values(
        // Required text.
        ReaderCase{"text_present", R"({"k":"v"})", text("k"), std::nullopt},
        ReaderCase{"text_empty_string", R"({"k":""})", text("k"), std::nullopt},
        ReaderCase{"text_missing", R"({"other":"v"})", text("k"), kPrefix + "command cmd missing required key k"},
        ReaderCase{"text_key_case_matters", R"({"K":"v"})", text("k"), kPrefix + "command cmd missing required key k"},
        ReaderCase{"text_null", R"({"k":null})", text("k"), kPrefix + "invalid type: null, expected a string"},
        ReaderCase{"text_number", R"({"k":5})", text("k"), kPrefix + "invalid type: integer `5`, expected a string"},
        ReaderCase{"text_bool", R"({"k":true})", text("k"), kPrefix + "invalid type: boolean `true`, expected a string"},
        ReaderCase{"text_object", R"({"k":{}})", text("k"), kPrefix + "invalid type: map, expected a string"},
        ReaderCase{"text_array", R"({"k":[]})", text("k"), kPrefix + "invalid type: sequence, expected a string"},
        // Text or null.
        ReaderCase{"optional_text_absent", R"({})", optional_text("k"), std::nullopt},
        ReaderCase{"optional_text_null", R"({"k":null})", optional_text("k"), std::nullopt},
        ReaderCase{"optional_text_number", R"({"k":1})", optional_text("k"),
                   kPrefix + "invalid type: integer `1`, expected a string"},
        // Integer or null (signed 32 bits).
        ReaderCase{"int_absent", R"({})", optional_int("k"), std::nullopt},
        ReaderCase{"int_null", R"({"k":null})", optional_int("k"), std::nullopt},
        ReaderCase{"int_value", R"({"k":1512})", optional_int("k"), std::nullopt},
        ReaderCase{"int_min", R"({"k":-2147483648})", optional_int("k"), std::nullopt},
        ReaderCase{"int_max", R"({"k":2147483647})", optional_int("k"), std::nullopt},
        ReaderCase{"int_above_range", R"({"k":2147483648})", optional_int("k"),
                   kPrefix + "invalid value: integer `2147483648`, expected i32"},
        ReaderCase{"int_below_range", R"({"k":-2147483649})", optional_int("k"),
                   kPrefix + "invalid value: integer `-2147483649`, expected i32"},
        ReaderCase{"int_far_above_range", R"({"k":18446744073709551615})", optional_int("k"),
                   kPrefix + "invalid value: integer `18446744073709551615`, expected i32"},
        ReaderCase{"int_fraction", R"({"k":1512.5})", optional_int("k"),
                   kPrefix + "invalid type: floating point `1512.5`, expected i32"},
        ReaderCase{"int_written_with_exponent", R"({"k":1e3})", optional_int("k"),
                   kPrefix + "invalid type: floating point `1000.0`, expected i32"},
        ReaderCase{"int_long_fraction_not_rounded", R"({"k":123456789.25})", optional_int("k"),
                   kPrefix + "invalid type: floating point `123456789.25`, expected i32"},
        ReaderCase{"int_as_string", R"({"k":"1512"})", optional_int("k"),
                   kPrefix + "invalid type: string \"1512\", expected i32"},
        // Array of texts.
        ReaderCase{"array_ok", R"({"k":["a",""]})", text_array("k"), std::nullopt},
        ReaderCase{"array_missing", R"({})", text_array("k"), kPrefix + "command cmd missing required key k"},
        ReaderCase{"array_not_array", R"({"k":"a"})", text_array("k"),
                   kPrefix + "invalid type: string \"a\", expected a sequence"},
        ReaderCase{"array_number_inside", R"({"k":["a",2]})", text_array("k"),
                   kPrefix + "invalid type: integer `2`, expected a string"},
        // Bytes.
        ReaderCase{"bytes_ok", R"({"k":[0,1,255]})", bytes("k"), std::nullopt},
        ReaderCase{"bytes_empty", R"({"k":[]})", bytes("k"), std::nullopt},
        ReaderCase{"bytes_above_255", R"({"k":[0,256]})", bytes("k"),
                   kPrefix + "invalid value: integer `256`, expected u8"},
        ReaderCase{"bytes_negative", R"({"k":[-1]})", bytes("k"), kPrefix + "invalid value: integer `-1`, expected u8"},
        ReaderCase{"bytes_fraction", R"({"k":[1.5]})", bytes("k"),
                   kPrefix + "invalid type: floating point `1.5`, expected u8"},
        ReaderCase{"bytes_string_inside", R"({"k":["1"]})", bytes("k"),
                   kPrefix + "invalid type: string \"1\", expected u8"},
        ReaderCase{"bytes_as_text", R"({"k":"AAEC"})", bytes("k"),
                   kPrefix + "invalid type: string \"AAEC\", expected a sequence"},
        // Object of texts.
        ReaderCase{"object_empty", R"({"k":{}})", text_object("k"), std::nullopt},
        ReaderCase{"object_ok", R"({"k":{"A":"1","b":""}})", text_object("k"), std::nullopt},
        ReaderCase{"object_missing_even_with_other_keys", R"({"body":"x"})", text_object("k"),
                   kPrefix + "command cmd missing required key k"},
        ReaderCase{"object_number_value", R"({"k":{"A":1}})", text_object("k"),
                   kPrefix + "invalid type: integer `1`, expected a string"},
        ReaderCase{"object_as_array", R"({"k":[]})", text_object("k"),
                   kPrefix + "invalid type: sequence, expected a map"}),
    test::CaseName());

// Success path: each reader returns the decoded value. The `unknown` member is never read, and the
// others still read normally.
TEST(ArgsValuesTest, ValuesComeBackAsGiven) {
    const Args args("cmd", Json::parse(R"({"t":"caf\u00e9","n":-7,"a":["x","y"],"b":[0,128,255],
                                           "o":{"z":"1","a":"2"},"unknown":{"ignored":true}})"));
    EXPECT_EQ(args.text("t").value(), "caf\u00e9");
    // `optional_int` yields an optional, so this compares an engaged `std::optional<int>` with -7.
    EXPECT_EQ(args.optional_int("n").value(), -7);
    EXPECT_EQ(args.text_array("a").value(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(args.bytes("b").value(), (std::vector<std::uint8_t>{0, 128, 255}));
    // An object of texts keeps the order the page wrote.
    EXPECT_EQ(args.text_object("o").value(), (TextPairs{{"z", "1"}, {"a", "2"}}));
}

// A call can carry raw bytes instead of a JSON object; then every keyed read fails, even
// `optional_int`, which does not treat the key as merely absent.
TEST(ArgsValuesTest, BytesPayloadNamesTheFirstKey) {
    const Args args("shell_open", std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(args.text("path").error().message,
              "invalid args `path` for command `shell_open`: command shell_open expected a value for key path but "
              "the IPC call used a bytes payload");
    EXPECT_EQ(args.optional_int("width").error().message,
              "invalid args `width` for command `shell_open`: command shell_open expected a value for key width but "
              "the IPC call used a bytes payload");
}

// `record<T>` hands the member to a caller-supplied reader and puts that reader's reason text
// after the usual prefix.
TEST(ArgsValuesTest, RecordReasonComesAfterTheKey) {
    const Args args("save_app_config", Json::parse(R"({"config":"x"})"));
    // This reader always fails, using `invalid_type_reason` to describe the value it got (`string
    // "x"`) and the type it wanted.
    const RecordReader<int> reader = [](const Json& value) -> Result<int> {
        return make_error(invalid_type_reason(value, "struct AppConfig"));
    };
    EXPECT_EQ(args.record<int>("config", reader).error().message,
              "invalid args `config` for command `save_app_config`: invalid type: string \"x\", expected struct "
              "AppConfig");
    // When the key is absent, the missing-key text comes back, the same as for `text`.
    const Args empty("save_app_config", Json::object());
    EXPECT_EQ(empty.record<int>("config", reader).error().message,
              "invalid args `config` for command `save_app_config`: command save_app_config missing required key "
              "config");
}

}  // namespace
}  // namespace qv::core
