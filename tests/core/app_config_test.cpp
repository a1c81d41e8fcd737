// Reading and writing the AppConfig record: both JSON forms, the reader's
// texts, and the stored text's exact shape.
#include "core/app_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_name.h"

namespace qv::core {
namespace {

struct ReadCase {
    const char* name;
    const char* json;
    std::optional<AppConfig> expected;  // nothing: the read fails with `error`
    std::string error;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

AppConfig only_scope(const char* scope) {
    AppConfig config;
    config.backend_scope = scope;
    return config;
}

AppConfig full() {
    return AppConfig{"client", "https://login.example.test/tenant", "https://api.example.test", "api://x/.default",
                     "account", "a,b"};
}

class AppConfigReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(AppConfigReadTest, FromValue) {
    const auto& c = GetParam();
    auto read = read_app_config(Json::parse(c.json));
    if (c.expected) {
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(read.value(), *c.expected);
    } else {
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message, c.error);
    }
}

TEST_P(AppConfigReadTest, FromStoredTextTheSame) {
    const auto& c = GetParam();
    auto read = parse_app_config_text(c.json);
    ASSERT_EQ(read.ok(), c.expected.has_value());
    if (c.expected)
        EXPECT_EQ(read.value(), *c.expected);
    else
        EXPECT_EQ(read.error().message, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppConfigReadTest,
    testing::Values(
        ReadCase{"empty_object", "{}", AppConfig{}, ""},
        ReadCase{"one_field", R"({"backend_scope":"api://x/.default"})", only_scope("api://x/.default"), ""},
        ReadCase{"all_fields",
                 R"({"azure_client_id":"client","azure_authority":"https://login.example.test/tenant",
                     "backend_api_base_url":"https://api.example.test","backend_scope":"api://x/.default",
                     "storage_account":"account","container_names":"a,b"})",
                 full(), ""},
        ReadCase{"keys_in_any_order", R"({"container_names":"a,b","backend_scope":"s"})",
                 AppConfig{std::nullopt, std::nullopt, std::nullopt, "s", std::nullopt, "a,b"}, ""},
        ReadCase{"null_is_no_value", R"({"backend_scope":null})", AppConfig{}, ""},
        ReadCase{"empty_text_kept", R"({"backend_scope":""})", only_scope(""), ""},
        ReadCase{"unknown_keys_ignored", R"({"backend_scope":"s","extra":{"deep":[1]},"n":5})", only_scope("s"), ""},
        ReadCase{"camel_case_keys_are_unknown",
                 R"({"azureClientId":"c","backendScope":"s","storageAccount":"a"})", AppConfig{}, ""},
        ReadCase{"key_case_matters", R"({"Backend_Scope":"s"})", AppConfig{}, ""},
        ReadCase{"number_field", R"({"storage_account":42})", std::nullopt,
                 "invalid type: integer `42`, expected a string"},
        ReadCase{"bool_field", R"({"backend_scope":false})", std::nullopt,
                 "invalid type: boolean `false`, expected a string"},
        ReadCase{"object_field", R"({"container_names":{"a":1}})", std::nullopt,
                 "invalid type: map, expected a string"},
        ReadCase{"array_field", R"({"container_names":["a","b"]})", std::nullopt,
                 "invalid type: sequence, expected a string"},
        ReadCase{"array_of_six_nulls", "[null,null,null,null,null,null]", AppConfig{}, ""},
        ReadCase{"array_of_six_values",
                 R"(["client","https://login.example.test/tenant","https://api.example.test","api://x/.default",
                     "account","a,b"])",
                 full(), ""},
        ReadCase{"array_of_five", "[null,null,null,null,null]", std::nullopt,
                 "invalid length 5, expected struct AppConfig with 6 elements"},
        ReadCase{"empty_array", "[]", std::nullopt, "invalid length 0, expected struct AppConfig with 6 elements"},
        ReadCase{"array_of_seven", "[null,null,null,null,null,null,null]", std::nullopt,
                 "invalid length 7, expected fewer elements in array"},
        ReadCase{"array_with_number", "[null,null,null,null,7,null]", std::nullopt,
                 "invalid type: integer `7`, expected a string"},
        ReadCase{"text", R"("abc")", std::nullopt, "invalid type: string \"abc\", expected struct AppConfig"},
        ReadCase{"number", "12", std::nullopt, "invalid type: integer `12`, expected struct AppConfig"},
        ReadCase{"fraction", "1.5", std::nullopt, "invalid type: floating point `1.5`, expected struct AppConfig"},
        ReadCase{"boolean", "true", std::nullopt, "invalid type: boolean `true`, expected struct AppConfig"},
        ReadCase{"null", "null", std::nullopt, "invalid type: null, expected struct AppConfig"}),
    test::CaseName());

TEST(AppConfigTextTest, WrittenCompactWithAllSixKeysInFieldOrder) {
    AppConfig config;
    config.storage_account = "acct";
    EXPECT_EQ(app_config_to_text(config),
              R"({"azure_client_id":null,"azure_authority":null,"backend_api_base_url":null,"backend_scope":null,)"
              R"("storage_account":"acct","container_names":null})");
    EXPECT_EQ(app_config_to_text(AppConfig{}),
              R"({"azure_client_id":null,"azure_authority":null,"backend_api_base_url":null,"backend_scope":null,)"
              R"("storage_account":null,"container_names":null})");
}

TEST(AppConfigTextTest, WrittenTextReadsBackUnchanged) {
    AppConfig config = full();
    config.container_names = "quote \" backslash \\ newline \n unicode \u00e9 \U0001F510";
    auto read = parse_app_config_text(app_config_to_text(config));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), config);
}

TEST(AppConfigTextTest, StoredTextRules) {
    struct Case {
        const char* text;
        std::optional<std::string> error_start;  // nothing: reads
    };
    for (const Case& c : {
             Case{" \n{\"backend_scope\":\"s\"}\n\t ", std::nullopt},
             Case{R"({"storage_account":"a","storage_account":"b"})", "duplicate field `storage_account`"},
             Case{R"({"backend_scope":"a","x":1,"backend_scope":null})", "duplicate field `backend_scope`"},
             Case{R"({"unknown":1,"unknown":2})", std::nullopt},
             Case{R"({"backend_scope":"s"} x)", "parse error at line 1, column"},
             Case{R"({"backend_scope":"s"}{})", "parse error at line 1, column"},
             Case{"{\n\"backend_scope\": \"s\",\n}", "parse error at line 3, column"},
             Case{"", "parse error at line 1, column"},
             Case{"not json", "parse error at line 1, column"},
         }) {
        SCOPED_TRACE(c.text);
        auto read = parse_app_config_text(c.text);
        if (!c.error_start) {
            EXPECT_TRUE(read.ok()) << read.error().message;
            continue;
        }
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message.rfind(*c.error_start, 0), 0u) << read.error().message;
        EXPECT_EQ(read.error().message.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace qv::core
