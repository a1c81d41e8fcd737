// A call's text read a block at a time: its long runs of byte numbers leave
// the text as bytes, whatever the block boundaries, and what is left of the
// text with its runs reads exactly as the text written.
#include "core/byte_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_reader.h"

namespace qv::core {
namespace {

// "0,1,...,255,0,..." (every value, each with its comma): longer than a run
// needs to leave the text.
std::string numbers(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += std::to_string((i * 37) % 256) + ",";
    return text;
}

struct Fed {
    std::string kept;
    std::vector<ByteRun> runs;
};

// The text through `reader` in blocks of `block` bytes, the way the driver's
// line reader hands them over: each block right after what was kept.
Fed feed(ByteRunReader& reader, const std::string& text, std::size_t block) {
    std::string buffer;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size(); at += block) {
        buffer.resize(kept);
        buffer.append(text, at, block);
        kept = reader.read(buffer.data(), kept, kept, buffer.size());
    }
    buffer.resize(kept);
    return {buffer, reader.end_line()};
}

struct Case {
    std::string text;
    std::size_t runs;  // how many runs leave it
};

std::vector<Case> cases() {
    const std::string run = numbers(30'000);  // about 110 KB
    const std::string nul("\0", 1);
    return {
        {R"({"id":1,"args":{"data":[)" + run + "7]}}", 1},
        {"[" + run + "]", 1},                // the comma before "]": no JSON
        {"[" + run, 1},                      // cut after a comma
        {"[" + run + "25", 1},               // cut inside a number
        {"[" + run + "256]", 1},
        {"[" + run + "1.5]", 1},
        {"[" + run + "1e2]", 1},
        {"[" + run + "007]", 1},
        {"[" + run + "-1]", 1},
        {"[" + run + "2550]", 1},
        {"[" + run + " 3 ,4]", 1},
        {"[" + run + "[1]]", 1},
        {"[[" + run + "1],[" + run + "2],[]]", 2},
        {"\"[" + run + "1]\"", 0},           // inside a string
        {R"("\"[)" + run + "1]", 0},         // an escaped quote does not end the string
        {R"(["\\",[)" + run + "1]]", 1},     // an escaped backslash does not escape the quote
        {"[ " + run + "1]", 0},              // white space before the first number
        {"[1,2,3]", 0},
        {"[" + numbers(100) + "1]", 0},      // too short to leave the text
        {"{\"a\":\"x" + nul + "y\",\"d\":[" + run + "1]}", 1},
        {"{\"a\":\"x\\u0000y\",\"d\":[" + run + "1],\"e\":\"" + std::string(200'000, 'e') + "\"}", 1},
        {"\"unterminated [", 0},             // the next line starts outside any string
        {"[" + run + "1]\r", 1},
    };
}

TEST(ByteRunReader, TheTextComesBackAsWrittenWhateverTheBlocks) {
    ByteRunReader reader;  // one reader for every line, as the driver has
    for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096},
                                    std::size_t{1} << 30}) {
        for (const auto& c : cases()) {
            SCOPED_TRACE(std::to_string(block) + ": " + c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) +
                         " bytes)");
            const Fed fed = feed(reader, c.text, block);
            ASSERT_EQ(fed.runs.size(), c.runs);
            EXPECT_EQ(written_text(fed.kept, fed.runs), c.text);
            if (c.runs > 0) {
                EXPECT_LT(fed.kept.size(), c.text.size() - 100'000 * c.runs);
            }
            for (const auto& run : fed.runs) {
                EXPECT_EQ(fed.kept[run.at - 1], '[');
                EXPECT_GE(run.bytes.size(), ByteRunReader::kRunFrom / 4);
            }
        }
    }
}

// What is left of the text with its runs reads as the text written: the
// same value (its bytes in one binary value, with no subtype), the same
// failure text, the same member text.
TEST(ByteRunReader, WhatIsLeftReadsAsTheTextWritten) {
    ByteRunReader reader;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
        Fed fed = feed(reader, c.text, 65'536);
        const CallText call{fed.kept, fed.runs};
        const auto reference = read_call_json(c.text);
        EXPECT_EQ(member_text(call, "id"), member_text(c.text, "id"));
        EXPECT_EQ(member_text(call, "d"), member_text(c.text, "d"));
        const auto read = read_call_json(call);
        ASSERT_EQ(read.ok(), reference.ok());
        if (!read) {
            EXPECT_EQ(read.error().message, reference.error().message);
            EXPECT_EQ(read.error().kind, reference.error().kind);
            continue;
        }
        EXPECT_EQ(*read, *reference);
        EXPECT_EQ(to_json_text(*read), to_json_text(*reference));
    }
    // An id that is a long byte array is written back as the line wrote it.
    const std::string id = "[" + numbers(30'000) + "9]";
    Fed fed = feed(reader, R"({"id":)" + id + R"(,"cmd":"x"})", 4096);
    ASSERT_EQ(fed.runs.size(), 1u);
    EXPECT_EQ(member_text(CallText{fed.kept, fed.runs}, "id"), id);
    // Too deep with a run inside: the depth failure, as for the text written.
    const std::string deep =
        std::string(kMaxJsonDepth + 1, '[') + numbers(30'000) + "1" + std::string(kMaxJsonDepth + 1, ']');
    fed = feed(reader, deep, 4096);
    ASSERT_EQ(fed.runs.size(), 1u);
    const auto too_deep = read_call_json(CallText{fed.kept, fed.runs});
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().kind, JsonReadFailure::Kind::TooDeep);
    const std::string deepest = deep.substr(1, deep.size() - 2);
    fed = feed(reader, deepest, 4096);
    const auto read = read_call_json(CallText{fed.kept, fed.runs});
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, *read_call_json(deepest));
}

}  // namespace
}  // namespace qv::core
