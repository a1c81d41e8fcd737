/*
 * Checks how token metadata and user info turn into JSON text and back. Writing gives compact text
 * in a fixed field order. Reading ignores unknown keys and key order. It refuses missing required
 * fields, wrong types, nulls where a value is needed, duplicates of named fields and trailing
 * text. It also refuses any number a double cannot hold, even inside an unknown key. Each refusal
 * is checked against the reader's exact message where a case gives one.
 */
#include "auth/token_metadata.h"

#include <gtest/gtest.h>

namespace qv::auth {
namespace {

TEST(TokenMetadata, WrittenCompactInFieldOrder) {
    // The largest u64 expiry must survive writing and reading unchanged.
    const TokenMetadata metadata{18446744073709551615u, "Bearer", std::nullopt, 3, 0};
    EXPECT_EQ(write_token_metadata(metadata),
              R"({"expires_at":18446744073709551615,"token_type":"Bearer","scopes":null,"access_token_chunks":3,"id_token_chunks":0})");
    EXPECT_EQ(read_token_metadata(write_token_metadata(metadata)).value(), metadata);
}

TEST(TokenMetadata, ReadRules) {
    struct Case {
        const char* text;
        std::optional<TokenMetadata> expected;  // nothing: refused
        // Empty means only the refusal is checked, not its text.
        const char* error = "";
    };
    // Chunk counts default to 0 and scopes to null when absent. With both required fields missing,
    // expires_at is the one reported. A null chunk count is refused rather than read as 0.
    const Case cases[] = {
        {R"({"id_token_chunks":2,"token_type":"Bearer","expires_at":5,"access_token_chunks":1,"x":[1]})",
         TokenMetadata{5, "Bearer", std::nullopt, 1, 2}},
        {R"({"expires_at":5,"token_type":"t"})", TokenMetadata{5, "t", std::nullopt, 0, 0}},
        {R"({"expires_at":5,"token_type":"t","scopes":"openid"})", TokenMetadata{5, "t", "openid", 0, 0}},
        {R"( {"expires_at":0,"token_type":""} )", TokenMetadata{0, "", std::nullopt, 0, 0}},
        {R"({"token_type":"t"})", std::nullopt, "missing field `expires_at`"},
        {R"({"expires_at":5})", std::nullopt, "missing field `token_type`"},
        {R"({})", std::nullopt, "missing field `expires_at`"},
        {R"({"expires_at":5,"expires_at":6,"token_type":"t"})", std::nullopt, "duplicate field `expires_at`"},
        {R"({"expires_at":-1,"token_type":"t"})", std::nullopt, "invalid value: integer `-1`, expected u64"},
        {R"({"expires_at":1.5,"token_type":"t"})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
        {R"({"expires_at":18446744073709551616,"token_type":"t"})", std::nullopt},
        {R"({"expires_at":"5","token_type":"t"})", std::nullopt, "invalid type: string \"5\", expected u64"},
        {R"({"expires_at":5,"token_type":null})", std::nullopt, "invalid type: null, expected a string"},
        {R"({"expires_at":5,"token_type":"t","access_token_chunks":null})", std::nullopt},
        {R"({"expires_at":5,"token_type":"t","scopes":7})", std::nullopt},
        {R"([5,"t"])", std::nullopt, "invalid type: sequence, expected struct TokenMetadata"},
        {R"({"expires_at":5,"token_type":"t"} x)", std::nullopt},
        {"", std::nullopt},
        {R"({"expires_at":1e999,"token_type":"t"})", std::nullopt, "number overflow parsing '1e999'"},
        {R"({"expires_at":5,"token_type":"t","x":{"y":-2e308}})", std::nullopt, "number overflow parsing '-2e308'"},
    };
    for (const auto& c : cases) {
        auto metadata = read_token_metadata(c.text);
        if (c.expected) {
            ASSERT_TRUE(metadata.ok()) << c.text << ": " << metadata.error().message;
            EXPECT_EQ(*metadata, *c.expected) << c.text;
        } else {
            ASSERT_FALSE(metadata.ok()) << c.text;
            if (*c.error) {
                EXPECT_EQ(metadata.error().message, c.error) << c.text;
            }
        }
    }
}

TEST(UserInfo, ReadRulesAndWrittenForm) {
    // Unknown claims such as sub and aud are skipped, and an explicit null reads like an absent
    // claim.
    auto info = read_user_info(R"({"oid":"o","sub":"x","preferred_username":"p","aud":["a"],"name":null})");
    ASSERT_TRUE(info.ok());
    // The written form always has these four keys in this order, with null for each missing one.
    EXPECT_EQ(core::to_json_text(user_info_to_json(*info)),
              R"({"name":null,"email":null,"preferred_username":"p","oid":"o"})");
    EXPECT_EQ(core::to_json_text(user_info_to_json(read_user_info("{}").value())),
              R"({"name":null,"email":null,"preferred_username":null,"oid":null})");
    EXPECT_EQ(read_user_info(R"({"name":5})").error().message, "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_user_info(R"({"email":"a","email":"b"})").error().message, "duplicate field `email`");
    EXPECT_EQ(read_user_info(R"("x")").error().message, "invalid type: string \"x\", expected struct UserInfo");
    // A repeated claim the record does not name is not its business.
    EXPECT_TRUE(read_user_info(R"({"amr":1,"amr":2})").ok());
    // An overflowing number refuses the record even under a claim it ignores.
    EXPECT_EQ(read_user_info(R"({"auth_time":1e999})").error().message, "number overflow parsing '1e999'");
}

}  // namespace
}  // namespace qv::auth
