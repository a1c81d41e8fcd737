#include "capture/capture_url_rule.h"

#include <gtest/gtest.h>

namespace qv::capture {
namespace {

using namespace std::string_view_literals;

struct UrlCase {
    std::string_view url;  // a literal with a NUL inside needs the sv suffix
    const char* error;  // nullptr: accepted
};

const char* const kInvalid = "Invalid URL format";
const char* const kScheme = "Only HTTP and HTTPS URLs are allowed for capture";
const char* const kInternal = "Internal URLs not allowed in production";
const char* const kNul = "Invalid URL: contains null bytes";

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class CaptureUrlRule : public ::testing::TestWithParam<UrlCase> {};

TEST_P(CaptureUrlRule, AnswersItsText) {
    const UrlCase& c = GetParam();
    const Status result = validate_capture_url(c.url);
    if (c.error == nullptr) {
        EXPECT_TRUE(result.ok()) << c.url << ": " << result.error().message;
    } else {
        ASSERT_FALSE(result.ok()) << c.url;
        EXPECT_EQ(result.error().message, c.error) << c.url;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureUrlRule,
    ::testing::Values(
        // Not an absolute URL.
        UrlCase{"not a url", kInvalid}, UrlCase{"", kInvalid}, UrlCase{"/relative/page", kInvalid},
        UrlCase{"example.com", kInvalid}, UrlCase{"http://", kInvalid}, UrlCase{"http://exa mple.com/", kInvalid},
        UrlCase{"http://example.com:99999/", kInvalid},
        // Schemes: only http and https, in any letter case.
        UrlCase{"ftp://example.com/file", kScheme}, UrlCase{"file:///etc/passwd", kScheme},
        UrlCase{"javascript:alert(1)", kScheme}, UrlCase{"data:text/html,hi", kScheme},
        UrlCase{"ws://example.com/", kScheme}, UrlCase{"HTTPS://example.com/", nullptr},
        UrlCase{"Http://example.com/", nullptr},
        // Internal hosts, on the parser's normalised host text.
        UrlCase{"http://localhost/", kInternal}, UrlCase{"http://localhost:3000/app", kInternal},
        UrlCase{"http://LOCALHOST/", kInternal}, UrlCase{"http://127.0.0.1/", kInternal},
        UrlCase{"https://127.0.0.1:8443/", kInternal}, UrlCase{"http://127.1/", kInternal},
        UrlCase{"http://0x7f.0.0.1/", kInternal}, UrlCase{"http://2130706433/", kInternal},
        UrlCase{"http://192.168.1.5/", kInternal}, UrlCase{"http://10.0.0.1/", kInternal},
        UrlCase{"http://172.16.4.4/", kInternal}, UrlCase{"http://10.example.com/", kInternal},
        UrlCase{"http://user:pw@localhost/", kInternal},
        // A NUL would cut the text the script gets: "http://127.0.0.1:1".
        UrlCase{"http://127.0.0.1:1\0@example.com/"sv, kNul}, UrlCase{"https://example.com/a\0b"sv, kNul},
        // Outside the prefixes: accepted.
        UrlCase{"http://172.17.0.1/", nullptr}, UrlCase{"http://172.31.255.255/", nullptr},
        UrlCase{"http://100.1.2.3/", nullptr}, UrlCase{"http://[::1]/", nullptr},
        UrlCase{"http://127.0.0.2:8080/", nullptr}, UrlCase{"https://example.com/a?b=c#d", nullptr},
        UrlCase{"http://localhost.example.com/", nullptr}, UrlCase{"http://my10.example.com/", nullptr}));

}  // namespace
}  // namespace qv::capture
