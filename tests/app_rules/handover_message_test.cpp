/*
 * Tests the handover text: the working folder, two NUL bytes, then the arguments separated by
 * single NULs. Decoding splits at the first pair of NULs and keeps empty arguments. A message with
 * any byte sequence that is not UTF-8 is dropped, and a round trip gives back the same folder and
 * arguments.
 */
#include "app_rules/handover_message.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::app {
namespace {

using namespace std::string_literals;

// The s suffix makes each literal a std::string of its full length, so the embedded NULs are not
// taken as its end.
TEST(HandoverMessage, EncodesFolderTwoNulsThenArgumentsJoinedByNul) {
    EXPECT_EQ(encode_handover({"/home/u", {"/usr/bin/quorvend", "--x", "thequorvend://auth/callback?code=A"}}),
              "/home/u\0\0/usr/bin/quorvend\0--x\0thequorvend://auth/callback?code=A"s);
    EXPECT_EQ(encode_handover({"", {"/p"}}), "\0\0/p"s);
}

TEST(HandoverMessage, DecodesAtTheFirstPairOfNuls) {
    struct Case {
        std::string message;
        std::string cwd;
        std::vector<std::string> args;
    };
    // "/w" followed by only the pair still yields one argument, an empty one, because nothing
    // after the pair is read as a single empty field.
    const Case cases[] = {
        {"/w\0\0/p\0a\0b"s, "/w", {"/p", "a", "b"}},
        {"\0\0/p"s, "", {"/p"}},
        // An empty argument in the middle survives.
        {"/w\0\0/p\0\0b"s, "/w", {"/p", "", "b"}},
        {"/w\0\0"s, "/w", {""}},
        // Without a pair both parts are empty: one empty argument.
        {"/w\0/p"s, "", {""}},
        {"", "", {""}},
        {"é/ü\0\0/p\0ß"s, "é/ü", {"/p", "ß"}},
    };
    for (const auto& c : cases) {
        const auto got = decode_handover(c.message);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->cwd, c.cwd);
        EXPECT_EQ(got->args, c.args);
    }
}

TEST(HandoverMessage, DropsAMessageThatIsNotUtf8) {
    // One invalid byte in an argument, or a lone lead byte in the folder, drops the whole message
    // rather than only the affected part.
    EXPECT_FALSE(decode_handover("/w\0\0/p\0\xff"s).has_value());
    EXPECT_FALSE(decode_handover("\xc3\0\0/p"s).has_value());
}

TEST(HandoverMessage, RoundTrips) {
    const Handover sent{"/tmp/a b", {"/opt/quorvend", "", "thequorvend://auth/callback?code=A&state=B"}};
    const auto got = decode_handover(encode_handover(sent));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->cwd, sent.cwd);
    EXPECT_EQ(got->args, sent.args);
}

}  // namespace
}  // namespace qv::app
