/*
 * Table-driven checks of parse_callback_url. They cover which code and state it takes from a
 * redirect URL's query, and which error text it returns when the URL does not parse, carries an
 * OAuth error, or lacks either parameter.
 */
#include "auth/callback_url.h"

#include <gtest/gtest.h>

namespace qv::auth {
namespace {

TEST(CallbackUrl, ReadsCodeAndState) {
    struct Case {
        const char* url;
        const char* code;
        const char* state;
    };
    const Case cases[] = {
        {"thequorvend://auth/callback?code=A&state=B", "A", "B"},
        {"thequorvend://auth/callback?code=A&code=C&state=B", "C", "B"},  // the last value counts
        {"thequorvend://auth/callback?code=a%2Bb+c&state=B", "a+b c", "B"},
        {"thequorvend://auth/callback?code=&state=", "", ""},              // empty counts as present
        {"thequorvend://auth/callback?&&code&state=x#code=frag", "", "x"}, // no "=", empty pieces, fragment
        {"thequorvend://auth/callback?state=%E2%82%AC&code=%FF", "\xEF\xBF\xBD", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        auto params = parse_callback_url(c.url);
        ASSERT_TRUE(params.ok()) << c.url << ": " << params.error().message;
        EXPECT_EQ(params->code, c.code) << c.url;
        EXPECT_EQ(params->state, c.state) << c.url;
    }
}

TEST(CallbackUrl, Failures) {
    struct Case {
        const char* url;
        const char* error;
    };
    // A '+' in the description decodes to a space, and a missing description becomes the fixed
    // text "No description".
    const Case cases[] = {
        {"not a url", "Invalid callback URL"},
        {"", "Invalid callback URL"},
        {"thequorvend://auth/callback?error=access_denied&error_description=User+cancelled&state=B",
         "OAuth error: access_denied - User cancelled"},
        {"thequorvend://auth/callback?error=access_denied&state=B", "OAuth error: access_denied - No description"},
        {"thequorvend://auth/callback?code=A&error=server_error&state=B", "OAuth error: server_error - No description"},
        {"thequorvend://auth/callback", "Missing authorization code"},
        {"thequorvend://auth/callback?state=B", "Missing authorization code"},
        {"thequorvend://auth/callback?code=A", "Missing state parameter"},
    };
    for (const auto& c : cases) {
        auto params = parse_callback_url(c.url);
        ASSERT_FALSE(params.ok()) << c.url;
        EXPECT_EQ(params.error().message, c.error) << c.url;
    }
}

}  // namespace
}  // namespace qv::auth
