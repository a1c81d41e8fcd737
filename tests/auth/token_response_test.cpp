/*
 * Checks how the token endpoint's replies are read and how its URL is built. A success reply needs
 * access_token, token_type, and expires_in as a non-negative integer within u64. Its refresh_token
 * and id_token may be absent or null. An error reply needs a string error and may carry a
 * description. Unknown keys are ignored unless they hold a number a double cannot hold.
 */
#include <gtest/gtest.h>

#include "auth/token_endpoint.h"

namespace qv::auth {
namespace {

TEST(TokenResponse, ReadRules) {
    struct Case {
        std::string body;
        bool readable;
        std::string error = "";
    };
    // ext_expires_in may be fractional because only expires_in is typed. expires_in must be a
    // plain integer, so 1.0, a string, -1 and null are all refused.
    const Case cases[] = {
        {R"({"access_token":"a","expires_in":3600,"token_type":"Bearer"})", true},
        {R"(  {"token_type":"Bearer","scope":"x y","ext_expires_in":1.5,"expires_in":0,"access_token":"a",
              "refresh_token":null,"id_token":null,"foo":{"bar":[1,2]}}  )", true},
        {"", false},
        {"null", false, "invalid type: null, expected struct TokenResponse"},
        {R"({"expires_in":1,"token_type":"t"})", false, "missing field `access_token`"},
        {R"({"access_token":"a","token_type":"t"})", false, "missing field `expires_in`"},
        {R"({"access_token":"a","expires_in":1})", false, "missing field `token_type`"},
        {R"({"access_token":"a","access_token":"b","expires_in":1,"token_type":"t"})", false,
         "duplicate field `access_token`"},
        {R"({"access_token":"a","expires_in":"3600","token_type":"t"})", false},
        {R"({"access_token":"a","expires_in":1.0,"token_type":"t"})", false},
        {R"({"access_token":"a","expires_in":-1,"token_type":"t"})", false},
        {R"({"access_token":"a","expires_in":null,"token_type":"t"})", false},
        {R"({"access_token":null,"expires_in":1,"token_type":"t"})", false},
        {R"({"access_token":"a","expires_in":1,"token_type":"t","refresh_token":5})", false},
        {R"({"access_token":"a","expires_in":1,"token_type":"t"}{})", false},
        {"<html>oops</html>", false},
        // Numbers no double holds, named or not, fail with the reader's text.
        {R"({"access_token":"a","expires_in":1e999,"token_type":"t"})", false, "number overflow parsing '1e999'"},
        {R"({"access_token":"a","expires_in":1,"token_type":"t","ext":[-1E400]})", false,
         "number overflow parsing '-1E400'"},
    };
    for (const auto& c : cases) {
        auto response = read_token_response(c.body);
        EXPECT_EQ(response.ok(), c.readable) << c.body;
        // Messages are compared only where a case gives one.
        if (!c.error.empty() && !response.ok()) {
            EXPECT_EQ(response.error().message, c.error) << c.body;
        }
    }
}

TEST(TokenResponse, OptionalTokensAndLargeLifetime) {
    auto response = read_token_response(
        R"({"access_token":"a","refresh_token":"r","id_token":"i","expires_in":18446744073709551615,"token_type":"Bearer"})");
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->refresh_token, "r");
    EXPECT_EQ(response->id_token, "i");
    // expires_in is kept as a full u64, here at its largest value.
    EXPECT_EQ(response->expires_in, 18446744073709551615u);
    auto without = read_token_response(R"({"access_token":"a","expires_in":1,"token_type":"t","id_token":null})");
    ASSERT_TRUE(without.ok());
    // A null token reads the same as an absent one.
    EXPECT_FALSE(without->refresh_token);
    EXPECT_FALSE(without->id_token);
}

TEST(TokenErrorResponse, ReadRules) {
    auto full = read_token_error_response(R"({"error":"invalid_grant","error_description":"AADSTS70008","codes":[1]})");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->error, "invalid_grant");
    EXPECT_EQ(full->error_description, "AADSTS70008");
    // A null description reads as absent, but a null error refuses the reply.
    EXPECT_FALSE(read_token_error_response(R"({"error":"x","error_description":null})")->error_description);
    EXPECT_FALSE(read_token_error_response(R"({"error_description":"d"})").ok());
    EXPECT_FALSE(read_token_error_response(R"({"error":"a","error":"b"})").ok());
    EXPECT_FALSE(read_token_error_response(R"({"error":null})").ok());
    EXPECT_FALSE(read_token_error_response("Internal Server Error").ok());
    EXPECT_EQ(read_token_error_response(R"({"error":"x","codes":[2e308]})").error().message,
              "number overflow parsing '2e308'");
}

// The tenant goes into the path verbatim; spaces and slashes are not escaped.
TEST(TokenUrl, TenantGoesInAsPassed) {
    EXPECT_EQ(token_url("login.quorvend.test", "common"), "https://login.quorvend.test/common/oauth2/v2.0/token");
    EXPECT_EQ(token_url("h", "a b/c"), "https://h/a b/c/oauth2/v2.0/token");
}

}  // namespace
}  // namespace qv::auth
