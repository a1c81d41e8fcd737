// The reader of outside JSON text: one value, texts instead of exceptions
// for any input, a bounded depth, the last of two equal keys.
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/app_config.h"

namespace qv::core {
namespace {

std::string nested(std::size_t levels, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "1") {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < levels; ++i)
        text += close;
    return text;
}

TEST(ReadJson, NumbersBeyondADoubleAreRefusedWithTheReadersText) {
    for (const std::string text : {"1e999", "-1e999", "[0,1E+400]", R"({"a":{"b":[2e308]}})", "123e4567890",
                                   R"({"expires_at":-2.5e308,"token_type":"t"})"}) {
        SCOPED_TRACE(text);
        const auto read = read_json(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, JsonReadFailure::Kind::Syntax);
        EXPECT_EQ(read.error().message.rfind("number overflow parsing '", 0), 0u) << read.error().message;
        // The strict reader and the stored app settings say the same.
        const auto strict = parse_json_strict(text);
        ASSERT_FALSE(strict);
        EXPECT_EQ(strict.error().message, read.error().message);
        const auto settings = core::parse_app_config_text(text);
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error().message, read.error().message);
    }
    // What still fits a double, or only loses digits, reads as a number.
    EXPECT_EQ(read_json("1e-999")->value, Json(0.0));
    EXPECT_EQ(read_json("1.7976931348623157e308")->value.get<double>(), 1.7976931348623157e308);
    EXPECT_TRUE(read_json("18446744073709551616")->value.is_number_float());
}

TEST(ReadJson, NestingIsBoundedAt512Levels) {
    struct Case {
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {nested(kMaxJsonDepth), true},
        {nested(kMaxJsonDepth, "{\"a\":", "}"), true},
        {nested(kMaxJsonDepth + 1), false},
        {nested(kMaxJsonDepth + 1, "{\"a\":", "}"), false},
        {nested(100'000, "[{\"k\":", "}]"), false},
        // Unclosed: refused for its depth before the end is reached.
        {std::string(100'000, '['), false},
        {R"({"id":1,"x":)" + nested(100'000) + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
        const auto read = read_json(c.text);
        if (c.reads) {
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(to_json_text(read->value), c.text);
            continue;
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, JsonReadFailure::Kind::TooDeep);
        EXPECT_EQ(read.error().message, "the JSON text nests deeper than 512 levels");
    }
}

TEST(ReadJson, ReadsAsTheLibraryDoesAndNamesRepeatedTopLevelKeys) {
    for (const std::string text : {R"({"z":1,"a":[true,null,-5,1.5,"\u00e9\n"],"m":{"y":{}}})", "  [ ]  ", "\"x\"",
                                   "18446744073709551615", "-9223372036854775808", "0.1"}) {
        SCOPED_TRACE(text);
        const auto read = read_json(text);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read->value, Json::parse(text));
        EXPECT_EQ(to_json_text(read->value), to_json_text(Json::parse(text)));
        EXPECT_TRUE(read->duplicate_top_level_keys.empty());
    }
    const auto repeated = read_json(R"({"b":1,"a":2,"b":3,"in":{"x":1,"x":2},"a":4,"b":5})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(to_json_text(repeated->value), R"({"b":5,"a":4,"in":{"x":2}})");
    EXPECT_EQ(repeated->duplicate_top_level_keys, (std::vector<std::string>{"a", "b"}));

    for (const std::string text : {"", "{oops", "[1,]", "{\"a\":1} x", "[1] [2]", "nul"}) {
        SCOPED_TRACE(text);
        const auto read = read_json(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, JsonReadFailure::Kind::Syntax);
        try {
            [[maybe_unused]] const Json parsed = Json::parse(text);
            ADD_FAILURE() << "the library read it";
        } catch (const Json::exception& error) {
            // The library's own text, without its "[json.exception.…] " tag.
            const std::string what = error.what();
            EXPECT_EQ(what.substr(what.find("] ") + 2), read.error().message);
        }
    }
}

}  // namespace
}  // namespace qv::core
