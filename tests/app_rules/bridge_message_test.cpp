/*
 * Tests the checks a bridge message from the web view must pass before it becomes a command.
 * origin_of reduces a URI to its lowercase scheme, host and port. read_bridge_message refuses a
 * wrong origin, a key that is not an exact match, a missing or non-string command, text that is
 * not JSON, or nesting beyond 512 levels. read_bridge_call_body also splits a body at a line feed
 * and places the trailing bytes at the paths the message names. bridge_answer_text writes the [ok,
 * value] answer, and every refusal is compared by its exact message text.
 */
#include "app_rules/bridge_message.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.h"

namespace qv::app {
namespace {

// Path, query, fragment and user info are dropped, and case is lowered. An explicit port is kept.
// A URI with no host, such as about:, data:, an empty string or plain words, gives an empty
// origin.
TEST(OriginOf, NamesSchemeHostAndPortOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"quorvend://localhost/", "quorvend://localhost"},
        {"quorvend://localhost/help/index.html?x=1#y", "quorvend://localhost"},
        {"QUORVEND://LocalHost/", "quorvend://localhost"},
        {"quorvend://localhost:8080/", "quorvend://localhost:8080"},
        {"quorvend://localhost.evil.test/", "quorvend://localhost.evil.test"},
        {"quorvend://user@localhost/", "quorvend://localhost"},
        {"http://127.0.0.1:4321/page", "http://127.0.0.1:4321"},
        {"about:blank", ""},
        {"data:text/html,hi", ""},
        {"", ""},
        {"not a uri", ""},
    };
    for (const auto& [uri, origin] : cases)
        EXPECT_EQ(origin_of(uri), origin) << uri;
}

// A 64-character key that is passed as the expected key and also put into the messages. The
// refusal cases change it by one character or shorten it by one to show that only an exact match
// passes.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds {"key":"<key>",<rest>}. The default rest is a get_app_config call, so message(k) alone is
// a well-formed call. The key is inserted without escaping, so only plain text is passed.
std::string message(std::string_view key, std::string_view rest = R"("cmd":"get_app_config")") {
    return R"({"key":")" + std::string(key) + R"(",)" + std::string(rest) + "}";
}

TEST(ReadBridgeMessage, RefusesEverySenderButTheAppsMainFrame) {
    struct Case {
        std::string uri;
        std::string text;
        std::string refusal;
    };
    const std::string from_frame = "Refused a bridge call: it did not come from the application's main frame";
    const Case cases[] = {
        {"http://127.0.0.1:9/", message(kKey),
         "Refused a bridge call from http://127.0.0.1:9: only the application's own page may call the host"},
        {"quorvend://localhost.evil.test/", message(kKey),
         "Refused a bridge call from quorvend://localhost.evil.test: only the application's own page may call the host"},
        // A megabyte of host comes back as its head and its size.
        {"https://" + std::string(1'000'000, 'x') + ".test/", message(kKey),
         "Refused a bridge call from https://" + std::string(92, 'x') +
             "\xE2\x80\xA6 (1000013 bytes): only the application's own page may call the host"},
        {"about:blank", message(kKey),
         "Refused a bridge call from a page without an origin: only the application's own page may call the host"},
        {"quorvend://localhost/", message(""), from_frame},
        {"quorvend://localhost/", message(std::string(kKey).substr(1)), from_frame},
        {"quorvend://localhost/", message(std::string(kKey).replace(63, 1, "0")), from_frame},
        {"quorvend://localhost/", R"({"cmd":"get_app_config"})", "Refused a bridge call: the message has no command"},
        {"quorvend://localhost/", message(kKey, R"("cmd":7)"), "Refused a bridge call: the message has no command"},
        {"quorvend://localhost/", "[1,2]", "Refused a bridge call: the message has no command"},
        {"quorvend://localhost/", "{oops", "Refused a bridge call: the message is not JSON text"},
        {"quorvend://localhost/", message(kKey, R"("cmd":"get_app_config","x":1e999)"),
         "Refused a bridge call: the message is not JSON text"},
        // Arguments 100,000 levels deep, before the key and after it.
        {"quorvend://localhost/",
         R"({"args":)" + std::string(100'000, '[') + std::string(100'000, ']') + R"(,"key":")" + kKey +
             R"(","cmd":"get_app_config"})",
         "Refused a bridge call: the message nests deeper than 512 levels"},
        {"quorvend://localhost/",
         message(kKey, R"("cmd":"get_app_config","args":{"a":)" + std::string(100'000, '[') +
                           std::string(100'000, ']') + "}"),
         "Refused a bridge call: the message nests deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        const auto read = read_bridge_message(c.uri, c.text, kKey);
        // ASSERT stops the case before error() would be read from a successful result.
        ASSERT_FALSE(read) << c.uri << " " << c.text;
        EXPECT_EQ(read.error().message, c.refusal) << c.uri << " " << c.text;
    }
}

TEST(ReadBridgeMessage, ReadsTheCallWithArgumentsInTheirOrder) {
    const auto read = read_bridge_message(
        "quorvend://localhost/profile", message(kKey, R"("cmd":"backend_api_request","args":{"z":1,"a":{"y":2,"b":3}})"),
        kKey);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->command, "backend_api_request");
    // The arguments come back in the order they were sent (z before a at each level), not sorted.
    EXPECT_EQ(core::to_json_text(read->args), R"({"z":1,"a":{"y":2,"b":3}})");

    const auto without_args = read_bridge_message("quorvend://localhost/", message(kKey), kKey);
    ASSERT_TRUE(without_args);
    // A message without args reads as an empty object.
    EXPECT_EQ(core::to_json_text(without_args->args), "{}");
}

// A byte channel body: the message, a line feed, the bytes of each place.
TEST(ReadBridgeCallBody, PutsEachPlacesBytesInOrRefusesTheWholeCall) {
    // Each place names a path into args, made of object keys and array indices, and a length.
    // Bytes are taken in order: 01 02 03 go to data, and 04 05 go to list[1].
    const std::string places = R"("bytes":[{"at":["data"],"length":3},{"at":["list",1],"length":2}])";
    const std::string call = message(kKey, R"("cmd":"c","args":{"data":null,"list":["x",null]},)" + places);
    const auto read = read_bridge_call_body("quorvend://localhost/", call + "\n" + std::string("\x01\x02\x03\x04\x05"), kKey);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->command, "c");
    // bytesAnswer is absent from this message, so bytes_answer is false.
    EXPECT_FALSE(read->bytes_answer);
    ASSERT_TRUE(read->args["data"].is_binary());
    ASSERT_TRUE(read->args["list"][1].is_binary());
    // The copy is worked on so that read->args stays as it was read.
    core::Json args = read->args;
    core::restore_byte_arrays(args, {});
    EXPECT_EQ(core::to_json_text(args), R"({"data":[1,2,3],"list":["x",[4,5]]})");

    // A body that ends right after its line feed carries no bytes. bytesAnswer true sets
    // bytes_answer, and missing args still read as {}.
    const auto asks = read_bridge_call_body("quorvend://localhost/", message(kKey, R"("cmd":"c","bytesAnswer":true)") + "\n", kKey);
    ASSERT_TRUE(asks) << asks.error().message;
    EXPECT_TRUE(asks->bytes_answer);
    EXPECT_EQ(core::to_json_text(asks->args), "{}");
    // The whole arguments may be the place.
    const auto whole = read_bridge_call_body(
        "quorvend://localhost/", message(kKey, R"("cmd":"c","args":null,"bytes":[{"at":[],"length":1}])") + "\n\x09", kKey);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(core::to_json_text(whole->args), "[9]");  // a binary value itself is written as its numbers
    // Places whose path is only indices: a place description is never read
    // as bytes, however small its numbers.
    const auto indices = read_bridge_call_body(
        "quorvend://localhost/",
        message(kKey, R"("cmd":"c","args":[null,"x",[null]],"bytes":[{"at":[0],"length":2},{"at":[2,0],"length":1}])") +
            "\n\x01\x02\x03",
        kKey);
    ASSERT_TRUE(indices) << indices.error().message;
    ASSERT_TRUE(indices->args[0].is_binary());
    ASSERT_TRUE(indices->args[2][0].is_binary());
    core::Json index_args = indices->args;
    core::restore_byte_arrays(index_args, {});
    EXPECT_EQ(core::to_json_text(index_args), R"([[1,2],"x",[[3]]])");

    // Each row breaks one rule of the byte section: no line feed; bytes but no places; a length
    // longer than the bytes left (2 against 1) or shorter (1 against 2); a target that is not
    // null; a missing key; an index past the end; a string used as an array index; a negative or
    // missing length; bytes that are not an array; and a path nine keys deep.
    const std::string mismatch = "Refused a bridge call: its bytes do not match the places it names";
    const auto body = [](std::string_view rest, std::string_view bytes) {
        return message(kKey, std::string(R"("cmd":"c",)") + std::string(rest)) + "\n" + std::string(bytes);
    };
    const std::pair<std::string, std::string> refused[] = {
        {message(kKey, R"("cmd":"c")"), mismatch},  // no line feed
        {body(R"("args":{})", "x"), mismatch},      // bytes no place names
        {body(R"("args":{"d":null},"bytes":[{"at":["d"],"length":2}])", "x"), mismatch},
        {body(R"("args":{"d":null},"bytes":[{"at":["d"],"length":1}])", "xy"), mismatch},
        {body(R"("args":{"d":1},"bytes":[{"at":["d"],"length":1}])", "x"), mismatch},
        {body(R"("args":{"d":null},"bytes":[{"at":["e"],"length":1}])", "x"), mismatch},
        {body(R"("args":{"d":[null]},"bytes":[{"at":["d",1],"length":1}])", "x"), mismatch},
        {body(R"("args":{"d":[null]},"bytes":[{"at":["d","0"],"length":1}])", "x"), mismatch},
        {body(R"("args":{"d":null},"bytes":[{"at":["d"],"length":-1}])", "x"), mismatch},
        {body(R"("args":{"d":null},"bytes":[{"at":["d"]}])", "x"), mismatch},
        {body(R"("args":{"d":null},"bytes":{"at":["d"],"length":1})", "x"), mismatch},
        {body(R"("args":{"a":{"a":{"a":{"a":{"a":{"a":{"a":{"a":{"a":null}}}}}}}}},"bytes":[{"at":["a","a","a","a","a","a","a","a","a"],"length":1}])",
              "x"),
         mismatch},
        {"{oops\nx", "Refused a bridge call: the message is not JSON text"},
        {message("", R"("cmd":"c")") + "\n", "Refused a bridge call: it did not come from the application's main frame"},
    };
    for (const auto& [text, refusal] : refused) {
        const auto got = read_bridge_call_body("quorvend://localhost/", text, kKey);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error().message, refusal) << text;
    }
    // The origin check applies to call bodies as well: a valid body from another origin is refused
    // by its origin.
    const auto elsewhere = read_bridge_call_body("http://127.0.0.1:9/", call + "\n\x01\x02\x03\x04\x05", kKey);
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().message,
              "Refused a bridge call from http://127.0.0.1:9: only the application's own page may call the host");
}

// Success text is embedded as it stands, keeping key order. Error text is quoted as a JSON string
// with escapes, and an invalid 0xFF byte is replaced by U+FFFD (EF BF BD).
TEST(BridgeAnswerText, WrapsTheValueTextAndQuotesTheError) {
    EXPECT_EQ(bridge_answer_text(true, R"({"b":1,"a":2})"), R"([true,{"b":1,"a":2}])");
    EXPECT_EQ(bridge_answer_text(true, "null"), "[true,null]");
    EXPECT_EQ(bridge_answer_text(false, "Network error: \"x\"\n"), R"([false,"Network error: \"x\"\n"])");
    // An invalid byte in an error text cannot break the answer.
    EXPECT_EQ(bridge_answer_text(false, "bad \xff"), "[false,\"bad \xef\xbf\xbd\"]");
    // A byte answer is written as the array of its numbers.
    EXPECT_EQ(bridge_answer_text(core::Reply(std::vector<std::uint8_t>{0, 7, 255})), "[true,[0,7,255]]");
    // An empty byte answer is still a success and is written as an empty array.
    EXPECT_EQ(bridge_answer_text(core::Reply(std::vector<std::uint8_t>{})), "[true,[]]");
    EXPECT_EQ(bridge_answer_text(core::Reply{false, "no"}), R"([false,"no"])");
}

}  // namespace
}  // namespace qv::app
