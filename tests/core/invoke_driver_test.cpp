// The command driver's line contract, which tests and tools rely on.
#include <gtest/gtest.h>

#include "support/invoke_client.h"

namespace qv::core {
namespace {

TEST(InvokeDriverTest, BadLinesAnswerWithNullIdAndTheDriverGoesOn) {
    const auto run = test::invoke_lines({
        "not json",
        "[1,2]",
        "\"text\"",
        R"({"cmd":"get_app_config"})",
        R"({"id":1})",
        R"({"id":2,"cmd":5})",
        "",
        R"({"id":"after","cmd":"no_such_command"})",
    });
    ASSERT_EQ(run.exit_code, 0) << run.transcript();
    ASSERT_EQ(run.lines.size(), 8u) << run.transcript();
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(run.raw_lines[i]);
        EXPECT_TRUE(run.lines[i].at("id").is_null());
        ASSERT_TRUE(run.lines[i].at("err").is_string());
        EXPECT_FALSE(run.lines[i].at("err").get<std::string>().empty());
    }
    EXPECT_EQ(to_json_text(run.lines[7]), R"({"id":"after","err":"Command no_such_command not found"})");
}

TEST(InvokeDriverTest, UnknownNamesAreNotFoundExactly) {
    const auto run = test::invoke_requests({test::request(1, "Get_app_config"), test::request(2, "get_app_config "),
                                            test::request(3, "GET_APP_CONFIG")});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.answer(1)->at("err"), "Command Get_app_config not found");
    EXPECT_EQ(run.answer(2)->at("err"), "Command get_app_config  not found");
    EXPECT_EQ(run.answer(3)->at("err"), "Command GET_APP_CONFIG not found");
}

TEST(InvokeDriverTest, IdsOfAnyKindComeBackUnchanged) {
    const std::vector<Json> ids = {Json(7), Json("seven"), Json(nullptr), Json::parse(R"({"b":1,"a":[true,null]})"),
                                   Json::array({1, "x"}), Json(1.5)};
    std::vector<Json> requests;
    for (const auto& id : ids)
        requests.push_back(test::request(id, "shell_open", Json::object()));
    const auto run = test::invoke_requests(requests);
    ASSERT_EQ(run.exit_code, 0);
    for (const auto& id : ids) {
        SCOPED_TRACE(to_json_text(id));
        const Json* answer = run.answer(id);
        ASSERT_NE(answer, nullptr) << run.transcript();
        EXPECT_EQ(to_json_text(answer->at("id")), to_json_text(id));
    }
}

TEST(InvokeDriverTest, AbsentArgsMeanAnEmptyObject) {
    const auto run = test::invoke_lines({R"({"id":1,"cmd":"shell_open"})"});
    ASSERT_NE(run.answer(1), nullptr) << run.transcript();
    EXPECT_EQ(run.answer(1)->at("err"),
              "invalid args `path` for command `shell_open`: command shell_open missing required key path");
}

TEST(InvokeDriverTest, DeepOrOverflowingLinesAreRefusedAndTheDriverGoesOn) {
    const auto deep = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const std::string too_deep = "Invalid request line: the JSON text nests deeper than 512 levels";
    const auto run = test::invoke_lines({
        R"({"id":1,"cmd":"shell_open","args":)" + deep(100'000) + "}",
        R"({"id":)" + deep(100'000) + R"(,"cmd":"shell_open"})",
        R"({"id":3,"cmd":"shell_open","unknown":{"a":)" + deep(100'000) + "}}",
        R"({"args":)" + deep(100'000) + R"(,"id":4,"cmd":"shell_open"})",
        R"({"id":5,"cmd":"shell_open","args":{"path":1e999}})",
        // 512 levels in all are still a request.
        R"({"id":"deep","cmd":"shell_open","args":)" + deep(511) + "}",
    });
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    ASSERT_EQ(run.lines.size(), 6u) << run.standard_error;
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(to_json_text(run.lines[i]), R"({"id":null,"err":")" + too_deep + R"("})");
    EXPECT_EQ(to_json_text(run.lines[4]),
              R"({"id":null,"err":"Invalid request line: number overflow parsing '1e999'"})");
    ASSERT_NE(run.answer("deep"), nullptr);
    EXPECT_EQ(run.answer("deep")->at("err").get<std::string>().rfind("invalid args `path` for command `shell_open`", 0), 0u);
}

TEST(InvokeDriverTest, EmptyInputEndsAtOnceWithStatusZero) {
    const auto run = test::invoke_lines({});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.lines.empty());
}

}  // namespace
}  // namespace qv::core
