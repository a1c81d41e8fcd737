/*
 * Checks that text_head splits a text into a head and a suffix that gives the full byte count, and
 * that short_head equals head plus suffix. A table runs through both functions, then a second test
 * applies the same rules with a 4096-byte limit.
 */
#include "platform/text_head.h"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

// With the default limit of 100, a text of up to 120 bytes comes back whole; from 121 bytes on,
// the head is at most 100 bytes and never ends inside a multi-byte sequence.
TEST(TextHead, ShortTextsStayWholeLongOnesKeepTheirStartAndSize) {
    const std::string euro = "\xE2\x82\xAC";       // 3 bytes
    const std::string emoji = "\xF0\x9F\x94\x90";  // 4 bytes
    struct Case {
        std::string text;
        std::string head;
        std::string rest;
    };
    const Case cases[] = {
        {"", "", ""},
        {std::string(120, 'a'), std::string(120, 'a'), ""},
        {std::string(121, 'a'), std::string(100, 'a'), "\xE2\x80\xA6 (121 bytes)"},
        {std::string(1'000'000, 'a'), std::string(100, 'a'), "\xE2\x80\xA6 (1000000 bytes)"},
        // A sequence that the 100th byte would split is left out whole.
        {std::string(99, 'a') + euro + std::string(200, 'b'), std::string(99, 'a'), "\xE2\x80\xA6 (302 bytes)"},
        {std::string(97, 'a') + emoji + std::string(200, 'b'), std::string(97, 'a'), "\xE2\x80\xA6 (301 bytes)"},
        {std::string(96, 'a') + emoji + std::string(200, 'b'), std::string(96, 'a') + emoji,
         "\xE2\x80\xA6 (300 bytes)"},
        // Not UTF-8: the cut moves back at most three bytes.
        {std::string(1000, '\x80'), std::string(97, '\x80'), "\xE2\x80\xA6 (1000 bytes)"},
    };
    for (const auto& c : cases) {
        // Only the first 130 bytes go into the trace, so the million-byte case does not flood the
        // failure output.
        SCOPED_TRACE(c.text.substr(0, 130));
        const TextHead cut = text_head(c.text);
        EXPECT_EQ(cut.head, c.head);
        EXPECT_EQ(cut.rest, c.rest);
        EXPECT_EQ(short_head(c.text), c.head + c.rest);
    }
}

TEST(TextHead, ALongerHeadFollowsTheSameRules) {
    const std::string euro = "\xE2\x82\xAC";
    // 4116 bytes is 20 over the limit and still stays whole, just as 120 does at 100; one byte
    // more forces the cut.
    EXPECT_EQ(text_head(std::string(4116, 'a'), 4096).rest, "");
    const TextHead cut = text_head(std::string(4117, 'a'), 4096);
    EXPECT_EQ(cut.head, std::string(4096, 'a'));
    EXPECT_EQ(cut.rest, "\xE2\x80\xA6 (4117 bytes)");
    EXPECT_EQ(text_head(std::string(4095, 'a') + euro + std::string(100, 'b'), 4096).head, std::string(4095, 'a'));
    EXPECT_EQ(text_head(std::string(1000, 'a'), 100).head, text_head(std::string(1000, 'a')).head);
}

}  // namespace
}  // namespace qv::platform
