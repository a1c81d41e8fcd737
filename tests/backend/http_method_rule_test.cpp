/*
 * Checks backend_method, which turns a method name as sent into a platform::http::Method. Five
 * names are admitted in any letter case, including the Unicode case-mapping cases. Any other text
 * fails, and the error message repeats that text exactly as it was sent.
 */
#include "backend/http_method_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::backend {
namespace {

using platform::http::Method;

TEST(HttpMethodRule, AdmittedMethodsInAnyCase) {
    const struct {
        const char* sent;
        Method expected;
    } cases[] = {
        {"GET", Method::Get},       {"get", Method::Get},       {"gEt", Method::Get},
        {"PUT", Method::Put},       {"put", Method::Put},       {"POST", Method::Post},
        {"post", Method::Post},     {"PATCH", Method::Patch},   {"Patch", Method::Patch},
        {"DELETE", Method::Delete}, {"delete", Method::Delete},
        // Full Unicode case mapping: LATIN SMALL LETTER LONG S upper-cases to
        // S, and the "st" ligature to "ST".
        {"po\xC5\xBFt", Method::Post}, {"po\xEF\xAC\x86", Method::Post},
    };
    for (const auto& c : cases) {
        auto method = backend_method(c.sent);
        // ASSERT stops the loop at the first case that fails and prints the refusal message, so a
        // wrong refusal shows why it was refused.
        ASSERT_TRUE(method) << c.sent << ": " << method.error().message;
        EXPECT_EQ(*method, c.expected) << c.sent;
    }
}

TEST(HttpMethodRule, RefusedMethodsShowTheTextAsSent) {
    // Leading, trailing and inner blanks, the empty text and a trailing NUL are all refused, so
    // the whole string must match a name: no trimming and no prefix match.
    const std::vector<std::string> refused = {
        "HEAD", "Head", "head", "OPTIONS", "CONNECT", "TRACE", " GET", "GET ", "G ET", "",
        "g\xC3\xA9t", "GETX", std::string("GET\0", 4),
    };
    for (const std::string& sent : refused) {
        auto method = backend_method(sent);
        ASSERT_FALSE(method) << sent;
        // std::string concatenation keeps every byte, so the expected message for the four-byte
        // "GET\0" case also ends in that NUL.
        EXPECT_EQ(method.error().message, "Unsupported HTTP method: " + sent);
    }
}

}  // namespace
}  // namespace qv::backend
