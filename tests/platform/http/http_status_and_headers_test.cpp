// The reason-phrase table and the request-header check.
#include <gtest/gtest.h>

#include "platform/http/http_client.h"

namespace http = qv::platform::http;

// status_text gives the code, a space and its phrase. Codes with no phrase, whether unlisted
// within a class (103, 299, 306, 425, 599) or outside the range (999), get "<unknown status
// code>".
TEST(HttpStatusText, UsesTheStandardPhraseOrUnknown) {
    const std::vector<std::pair<int, std::string>> cases = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {201, "201 Created"},
        {203, "203 Non Authoritative Information"},
        {204, "204 No Content"},
        {206, "206 Partial Content"},
        {304, "304 Not Modified"},
        {400, "400 Bad Request"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {409, "409 Conflict"},
        {412, "412 Precondition Failed"},
        {413, "413 Payload Too Large"},
        {418, "418 I'm a teapot"},
        {422, "422 Unprocessable Entity"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {503, "503 Service Unavailable"},
        {511, "511 Network Authentication Required"},
        {103, "103 <unknown status code>"},
        {299, "299 <unknown status code>"},
        {306, "306 <unknown status code>"},
        {425, "425 <unknown status code>"},
        {599, "599 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(http::status_text(status), text);
    // reason_phrase gives the phrase alone, or nullopt where status_text shows the unknown text.
    EXPECT_EQ(http::reason_phrase(404), "Not Found");
    EXPECT_EQ(http::reason_phrase(299), std::nullopt);
}

// Names must be tokens of ASCII letters, digits and the listed marks. Values may be empty, padded,
// or hold tabs and any byte at or above 0x80, even bytes that are not valid UTF-8. A name with a
// space, colon, CR, LF, parenthesis, quote or non-ASCII byte is refused, as is a value holding CR,
// LF, NUL or another control byte such as 0x01, 0x1F or 0x7F.
TEST(HttpHeaderCheck, AcceptsTokensAndValuesWithoutControls) {
    const std::vector<http::Header> valid = {
        {"Content-Type", "application/octet-stream"},
        {"x-ms-copy-source", "https://a.blob.core.windows.net/c/b?sv=1&sig=a%2Bb"},
        {"!#$%&'*+-.^_`|~09azAZ", "v"},
        {"X-Tab", "a\tb"},
        {"X-Empty", ""},
        {"X-Plus", "+42"},
        {"X-Bytes", "caf\xC3\xA9 \xFF"},
        {"X-Spaces", "  padded  "},
    };
    for (const auto& header : valid)
        EXPECT_TRUE(http::validate_header(header).ok()) << header.name;

    const std::vector<http::Header> invalid = {
        {"", "v"},         {"Bad Name", "v"}, {"Bad:Name", "v"},       {"Bad\r\nName", "v"},
        {"Bad(Name)", "v"}, {"Bad\"", "v"},   {"Caf\xC3\xA9", "v"},    {"X", "a\rb"},
        {"X", "a\nb"},     {"X", std::string("a\0", 2)}, {"X", "\x01"}, {"X", "\x1F"}, {"X", "\x7F"},
    };
    for (const auto& header : invalid) {
        const auto result = http::validate_header(header);
        ASSERT_FALSE(result.ok()) << header.name;
        // One line, and the value (perhaps a credential) is not repeated.
        EXPECT_EQ(result.error().message.find_first_of("\r\n"), std::string::npos) << result.error().message;
        // One-byte values are skipped because a single character can appear in any message by
        // chance.
        if (header.value.size() > 1) {
            EXPECT_EQ(result.error().message.find(header.value), std::string::npos) << result.error().message;
        }
    }
}
