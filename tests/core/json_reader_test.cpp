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

// Strings long enough to be read apart from the reader's own lexer: each
// text reads to the value the library gives, and each refusal is the
// library's text. The faults sit at the start of their string so the
// reader's text quotes a short token whole.
TEST(ReadJson, LongStringsReadAsTheLibraryReadsThem) {
    const std::string filler(100'000, 'a');
    const std::string texts[] = {
        "\"" + filler + "\"",
        R"({"a":")" + filler + R"(\"\\\/\b\f\n\r\t\u00e9\u4E2D\ud83d\ude00\u0000)" + "\x7F\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" +
            R"(","b":[")" + filler + R"(",")" + filler + "x\"]}",
        // A long key stays with the reader; long values under repeated keys.
        R"({")" + filler + R"(":1,"k":")" + filler + R"(","k":")" + filler + "b\"}",
        "[\"" + filler + "\"\t,\n\"" + filler + "\\\\\"]",
        // Valid strings, then a fault elsewhere: the reader's text of the
        // text as given, its column included.
        "[\"" + filler + "\", x]",
        "{\"a\":\"" + filler + "\" \"b\"}",
        "\"" + filler + "\" 1",
        // Faults inside the string.
        "\"\x01" + filler + "\"",
        "\"\\x" + filler + "\"",
        "\"\\udc00" + filler + "\"",
        "\"\\ud800" + filler + "\"",
        "\"\\ud800\\u0041" + filler + "\"",
        "\"\\u12" + filler + "\"",
        "\"\xC3\x28" + filler + "\"",
        "\"\xED\xA0\x80" + filler + "\"",
        "\"\xF4\x90\x80\x80" + filler + "\"",
        "\"\xFF" + filler + "\"",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 12) + "… (" + std::to_string(text.size()) + " bytes)");
        const auto read = read_json(text);
        auto call = read_call_json(text);
        try {
            const Json parsed = Json::parse(text);
            ASSERT_TRUE(read) << read.error().message;
            ASSERT_TRUE(call) << call.error().message;
            EXPECT_EQ(read->value, parsed);
            EXPECT_EQ(*call, parsed);
        } catch (const Json::exception& error) {
            ASSERT_FALSE(read);
            ASSERT_FALSE(call);
            // The library's text; a token it quotes at length is quoted by
            // its head only, so the texts agree up to that head.
            const std::string what = error.what();
            const std::string library = what.substr(what.find("] ") + 2);
            const std::size_t quoted = library.find("last read: '");
            const std::size_t compared = quoted == std::string::npos ? std::string::npos : quoted + 12 + 64;
            EXPECT_EQ(read.error().message.substr(0, compared), library.substr(0, compared));
            EXPECT_EQ(call.error().message, read.error().message);
        }
    }
    // Faults deep inside a long string: refused, in the same words by both.
    for (const std::string fault : {"\x01", "\\q", "\\udfff", "\xC0\x80", "\\u00"}) {
        const std::string text = "\"" + filler + fault + "\"";
        const auto read = read_json(text);
        const auto call = read_call_json(text);
        ASSERT_FALSE(read);
        ASSERT_FALSE(call);
        EXPECT_EQ(read.error().kind, JsonReadFailure::Kind::Syntax);
        EXPECT_EQ(read.error().message.rfind("parse error at line 1, column ", 0), 0u) << read.error().message;
        EXPECT_EQ(call.error().message, read.error().message);
    }
}

// A large object reads as the library reads it: members in their order, the
// last of two equal keys in the first one's place, repeated top-level keys
// named.
TEST(ReadJson, LargeObjectsKeepTheirOrderAndTheLastOfEqualKeys) {
    std::string text = "{";
    for (int i = 0; i < 20'000; ++i)
        text += "\"k" + std::to_string((i * 7919) % 20'000) + "\":[" + std::to_string(i) + ",{\"n\":" +
                std::to_string(i) + "}],";
    text += R"("k5":"last","k19999":{"in":{"x":1,"x":2}}})";
    const auto read = read_json(text);
    ASSERT_TRUE(read) << read.error().message;
    const Json parsed = Json::parse(text);
    EXPECT_EQ(read->value, parsed);
    EXPECT_EQ(to_json_text(read->value), to_json_text(parsed));
    EXPECT_EQ(read->value.size(), 20'000u);
    EXPECT_EQ(read->duplicate_top_level_keys, (std::vector<std::string>{"k19999", "k5"}));
}

// Byte arrays are read into bytes; put back, the value is the one the JSON
// reader gives, and every failure is its failure.
TEST(ReadCallJson, ByteArraysAreBytesAndTheRestIsWhatTheReaderGives) {
    const std::string texts[] = {
        R"({"data":[0,255,17],"id":[1]})",
        "[1,2,3]",
        " [ 0 ,\n1\t,\r2 ] ",
        R"({"a":"[1,2]","b":"\"[3]\\","c":[4],"d":"\\\"[5]"})",
        R"([[1],[2,[3]],[],[1.0],[-1],[256],[1,"2"],[1e2],[1000],[true]])",
        R"({"d":[1],"d":[2,3],"e":{"d":[4]},"d":[5]})",
        R"({"a":[1,2)", R"({[1,2]:1})", R"([1,2]])", "[01]", "[1,,2]", "[1 2]", R"({"a":[1,2],})",
        R"({"x":"[1,2)", "[1,2" + std::string(3, ' '), R"(["\u005b1]"])",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto read = read_call_json(text);
        const auto reference = read_json(text);
        ASSERT_EQ(read.ok(), reference.ok());
        if (!read) {
            EXPECT_EQ(read.error().message, reference.error().message);
            continue;
        }
        restore_byte_arrays(*read, {});
        EXPECT_EQ(to_json_text(*read), to_json_text(reference->value));
        EXPECT_EQ(*read, reference->value);
    }

    auto read = read_call_json(R"({"data":[0,255,17],"text":"[1]","d":[[7],[1.5]],"data":[9,8]})");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->at("data").is_binary());
    EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(read->at("data").get_binary()), std::vector<std::uint8_t>({9, 8}));
    EXPECT_FALSE(read->at("data").get_binary().has_subtype());
    EXPECT_EQ(read->at("text"), "[1]");
    EXPECT_TRUE(read->at("d")[0].is_binary());
    EXPECT_TRUE(read->at("d")[1].is_array());
    // Put back everywhere but the place a reader asked for.
    const Json* keep[] = {&read->at("data")};
    restore_byte_arrays(*read, keep);
    EXPECT_TRUE(read->at("data").is_binary());
    EXPECT_EQ(to_json_text(read->at("d")), "[[7],[1.5]]");
    EXPECT_EQ(to_json_text(read->at("data")), "[9,8]");
}

TEST(ReadCallJson, ByteArraysCountTowardsTheDepth) {
    EXPECT_TRUE(read_call_json(nested(kMaxJsonDepth - 1, "[", "]", "[1,2]")));
    const auto too_deep = read_call_json(nested(kMaxJsonDepth, "[", "]", "[1,2]"));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().kind, JsonReadFailure::Kind::TooDeep);
}

TEST(ToJsonText, WritesBytesAsTheArrayOfTheirNumbers) {
    std::vector<std::uint8_t> every(256);
    for (std::size_t i = 0; i < every.size(); ++i)
        every[i] = static_cast<std::uint8_t>(i);
    Json array = Json::array();
    for (const auto byte : every)
        array.push_back(byte);
    EXPECT_EQ(to_json_text(Json::binary(every)), to_json_text(array));
    EXPECT_EQ(to_json_text(Json::binary({})), "[]");
}

// Written a block at a time, the pieces make the same text as the JSON
// library's own array, at every block boundary; the block's memory is reused.
TEST(WriteByteArrayText, PiecesJoinToTheArrayTextAcrossBlockBoundaries) {
    constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
    std::string block;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kBlockBytes - 1, kBlockBytes,
                                   kBlockBytes + 1, 3 * kBlockBytes + 5}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        Json array = Json::array();
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>((i * 151 + size) % 256);
            array.push_back(bytes[i]);
        }
        std::string joined;
        std::size_t pieces = 0;
        write_byte_array_text(bytes, block, [&](std::string_view piece) {
            EXPECT_LE(piece.size(), kBlockBytes * 4 + 1);
            joined.append(piece);
            ++pieces;
        });
        EXPECT_EQ(joined, array.dump());
        EXPECT_EQ(joined, to_json_text(Json::binary(bytes)));
        EXPECT_EQ(pieces, std::max<std::size_t>(1, (size + kBlockBytes - 1) / kBlockBytes));
        EXPECT_LE(block.capacity(), kBlockBytes * 4 + 1 + 32);
    }
}

}  // namespace
}  // namespace qv::core
