/*
 * Checks how an HTTP response becomes the envelope sent on to the page. envelope_body parses the
 * body text as JSON and falls back to the whole text as a JSON string. envelope_headers filters
 * the headers and lower-cases their names. envelope_status_text maps a status code to its phrase.
 * make_envelope and write_envelope combine these into one compact object whose keys are sorted.
 */
#include "backend/response_envelope.h"

#include <gtest/gtest.h>

namespace qv::backend {
namespace {

using platform::http::Header;
using platform::http::Response;

// Compares dumped text rather than JSON values, so the cases also pin the output form: compact,
// with object keys sorted.
std::string body_json(std::string_view text) { return envelope_body(text).dump(); }

TEST(ResponseEnvelope, BodyTable) {
    // Each case pairs raw body text with the expected dump of envelope_body for it.
    const struct {
        std::string text;
        // Surrounding whitespace is dropped when the text parses. Any text that is not exactly one
        // JSON value, even with trailing text, becomes a string. For example, 18446744073709551615
        // still fits an unsigned 64-bit integer, but adding one gives the double
        // 1.8446744073709552e+19.
        std::string written;
    } cases[] = {
        {"", R"("")"},
        {"null", "null"},
        {"  null\r\n", "null"},
        {"true", "true"},
        {"\"plain\"", R"("plain")"},
        {" {\"b\": 1, \"a\": [2, {\"d\": 3, \"c\": 4}]}\n", R"({"a":[2,{"c":4,"d":3}],"b":1})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},  // a repeated key keeps its last value
        {"[]", "[]"},
        // Integers that fit 64 bits stay exact; larger ones become doubles.
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {R"({"id":12345678901234567890})", R"({"id":12345678901234567890})"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"0.1", "0.1"},
        {"1e2", "100.0"},
        {"1.50", "1.5"},
        // String escapes are written anew.
        {R"("\u00e9\/\u0041")", "\"\xC3\xA9/A\""},
        {R"("tab\there")", R"("tab\there")"},
        // Not (only) JSON: the whole text as a string.
        {"not json", R"("not json")"},
        {"{\"a\":1} trailing", R"("{\"a\":1} trailing")"},
        {"{\"a\":1}{\"b\":2}", R"("{\"a\":1}{\"b\":2}")"},
        {"{'a':1}", R"("{'a':1}")"},
        {"[1,]", R"("[1,]")"},
        {"NaN", R"("NaN")"},
        {"1e400", R"("1e400")"},  // too large for a double
        {"\"\\ud800\"", R"("\"\\ud800\"")"},  // a lone surrogate escape
        {"\xEF\xBB\xBF{}", "\"\xEF\xBB\xBF{}\""},  // a mark left in the text is text
        {"<html>\xEF\xBF\xBD</html>", "\"<html>\xEF\xBF\xBD</html>\""},
    };
    // Prints the input text on failure, since several inputs differ only in spacing or escapes.
    for (const auto& c : cases)
        EXPECT_EQ(body_json(c.text), c.written) << c.text;
}

TEST(ResponseEnvelope, DeeplyNestedBodyStaysText) {
    // Builds depth opening brackets followed by as many closing ones: nested(2) is "[[]]".
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The depth limit is inclusive. Exactly kMaxBodyJsonDepth levels still parse as an array, and
    // one more level falls back to text.
    EXPECT_TRUE(envelope_body(nested(kMaxBodyJsonDepth)).is_array());
    EXPECT_TRUE(envelope_body(nested(kMaxBodyJsonDepth + 1)).is_string());
    // Brackets inside strings do not count as nesting.
    const std::string in_string = "[\"" + std::string(1000, '[') + "\"]";
    // One array holding one string of 1000 brackets, so the depth is 1 and it parses.
    EXPECT_TRUE(envelope_body(in_string).is_array());
    // A million levels: kept as text, without exhausting the stack.
    EXPECT_TRUE(envelope_body(nested(1'000'000)).is_string());
}

// Header names are lower-cased, and a later header with the same name replaces an earlier one only
// when its own value is kept. Going by the cases, a value is kept only when every byte is a tab or
// lies from a blank through '~'; the empty value is kept.
TEST(ResponseEnvelope, HeaderRule) {
    const struct {
        const char* name;
        std::vector<Header> headers;
        std::string written;
    } cases[] = {
        {"names lower-cased and sorted",
         {{"X-Zeta", "1"}, {"Content-Type", "application/json"}, {"alpha", "2"}},
         R"({"alpha":"2","content-type":"application/json","x-zeta":"1"})"},
        {"last value wins", {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}}, R"({"set-cookie":"b=2"})"},
        {"byte above 0x7E left out", {{"X-Name", "caf\xC3\xA9"}}, "{}"},
        {"a value not taken does not replace one taken",
         {{"X-Multi", "ok"}, {"X-Multi", "bad\xC3\xA9"}},
         R"({"x-multi":"ok"})"},
        {"a taken value replaces one not taken", {{"X-Multi", "bad\xFF"}, {"X-Multi", "ok"}}, R"({"x-multi":"ok"})"},
        {"tab and blank kept", {{"X-Tab", "a\tb c"}}, R"({"x-tab":"a\tb c"})"},
        {"empty value taken", {{"X-Empty", ""}}, R"({"x-empty":""})"},
        {"control bytes left out", {{"X-Ctl", "a\x01" "b"}, {"X-Del", "a\x7F"}, {"X-Nul", std::string("a\0b", 3)}}, "{}"},
        {"visible ASCII edges", {{"X-Edge", " ~!\"\\"}}, R"({"x-edge":" ~!\"\\"})"},
        {"no headers", {}, "{}"},
    };
    // Compares the dump, so the expected text also pins key order and lower-casing.
    for (const auto& c : cases)
        EXPECT_EQ(envelope_headers(c.headers).dump(), c.written) << c.name;
}

// Every code not in this table of phrases must give "Unknown".
TEST(ResponseEnvelope, StatusTextFromThePhraseTable) {
    const std::map<int, std::string> table = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
        {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
        {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
        {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
        {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
        {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
    };
    // Guards the table itself: a dropped or doubled line would change the count from 60.
    ASSERT_EQ(table.size(), 60u);
    // Every code from 0 to 999: the table's phrase, or "Unknown" (103, 299,
    // 306, 425 and 599 among them).
    for (int status = 0; status < 1000; ++status) {
        const auto found = table.find(status);
        // For example, 404 finds "Not Found" and 103 is absent, so it expects "Unknown".
        EXPECT_EQ(envelope_status_text(status), found == table.end() ? "Unknown" : found->second) << status;
    }
}

// The written envelope has four keys, written in sorted order: body, headers, status and
// statusText.
TEST(ResponseEnvelope, WrittenCompactWithSortedKeys) {
    const struct {
        int status;
        std::vector<Header> headers;
        std::string body;
        std::string written;
    } cases[] = {
        {204, {}, "", R"({"body":"","headers":{},"status":204,"statusText":"No Content"})"},
        {404, {{"Content-Type", "application/json"}}, "{\"error\": \"missing\", \"code\": 7}",
         R"({"body":{"code":7,"error":"missing"},"headers":{"content-type":"application/json"},"status":404,"statusText":"Not Found"})"},
        {299, {}, "ok", R"({"body":"ok","headers":{},"status":299,"statusText":"Unknown"})"},
    };
    for (const auto& c : cases) {
        Response response;
        response.status = c.status;
        response.headers = c.headers;
        response.body = c.body;
        // The body text is passed beside the response, and here it matches response.body. The 404
        // case shows a JSON body embedded as an object and its header name lower-cased.
        auto written = write_envelope(make_envelope(response, c.body));
        // write_envelope can fail, so the result is checked before it is dereferenced on the next
        // line.
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(*written, c.written);
    }
}

}  // namespace
}  // namespace qv::backend
