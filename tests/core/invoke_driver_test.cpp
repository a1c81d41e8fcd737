// The command driver's line contract, which tests and tools rely on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "core/json_reader.h"
#include "support/child_process.h"
#include "support/invoke_client.h"
#include "support/test_env.h"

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
                                   Json::array({1, "x"}), Json::array({1, 2}), Json(1.5)};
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

// The id comes back in the spelling the line gave it, whatever the number
// it stands for; only the white space between its tokens is left out.
TEST(InvokeDriverTest, IdsComeBackAsWritten) {
    const struct {
        std::string written;
        std::string echoed;
    } cases[] = {
        {"-0", "-0"},
        {"18446744073709551616", "18446744073709551616"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"1.50", "1.50"},
        {"1E2", "1E2"},
        {"-0.0e-0", "-0.0e-0"},
        {R"("A\/b")", R"("A\/b")"},
        {R"( { "a" : [ 1 , 2 ] , "b" : "x y" } )", R"({"a":[1,2],"b":"x y"})"},
        {"[0,255]", "[0,255]"},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.push_back(R"({"id":)" + c.written + R"(,"cmd":"no_such"})");
    // The last of two ids is the one the reader keeps, under any spelling
    // of its key.
    lines.push_back(R"({"id":1,"cmd":"no_such","\u0069d":-0E1})");
    const auto run = test::invoke_lines(lines);
    ASSERT_EQ(run.exit_code, 0) << run.transcript();
    ASSERT_EQ(run.raw_lines.size(), lines.size()) << run.transcript();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(run.raw_lines[i], R"({"id":)" + cases[i].echoed + R"(,"err":"Command no_such not found"})");
    EXPECT_EQ(run.raw_lines.back(), R"({"id":-0E1,"err":"Command no_such not found"})");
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

TEST(InvokeDriverTest, RefusalsQuoteOnlyAShortHeadOfTheInput) {
    const std::string mb(1'000'000, 'x');
    const std::string head(100, 'x');
    const std::string dots = "\xE2\x80\xA6";
    const std::string functional = test::build_dir() + "/functional";
    std::string through_dots = functional;
    for (int i = 0; i < 300'000; ++i)
        through_dots += "/.";
    const std::string too_long = "Failed to find the script: File name too long (os error 36)";
    struct Case {
        Json args_or_line;  // a request's args; a string: the whole input line
        std::string command;
        std::string answer;  // the whole error text (or answer)
    };
    const Json no_headers = Json::object();
    const Case cases[] = {
        {Json::object(), mb, "Command " + head + dots + " (1000000 bytes) not found"},
        {{{"storageAccount", "a"}, {"containerName", "c"}, {"blobName", "b"}, {"data", mb}},
         "upload_blob_rest",
         "invalid args `data` for command `upload_blob_rest`: invalid type: string \"" + head + "\"" + dots +
             " (1000000 bytes), expected a sequence"},
        {{{"url", "https://" + mb + ".test/"}}, "fetch_blob", "URL domain not allowed: " + head + dots + " (1000005 bytes)"},
        {{{"method", mb}, {"url", "http://127.0.0.1:1/"}, {"headers", no_headers}, {"body", nullptr}},
         "backend_api_request",
         "Unsupported HTTP method: " + head + dots + " (1000000 bytes)"},
        {{{"method", "GET"}, {"url", "https://" + mb + ".example.com/"}, {"headers", no_headers}, {"body", nullptr}},
         "backend_api_request",
         "Backend URL domain not allowed: " + head + dots + " (1000012 bytes)"},
        {{{"method", "GET"}, {"url", "http://127.0.0.1:1/"}, {"headers", {{mb + " ", "v"}}}, {"body", nullptr}},
         "backend_api_request",
         "Network error: invalid header name \"" + head + "\"" + dots +
             " (1000001 bytes): byte 0x20 is not allowed in a header name"},
        {{{"callbackUrl", "thequorvend://auth/callback?error=" + mb + "&error_description=" + mb},
          {"clientId", "c"},
          {"tenantId", "t"},
          {"redirectUri", "thequorvend://auth/callback"}},
         "handle_oauth_callback",
         "OAuth error: " + head + dots + " (1000000 bytes) - " + head + dots + " (1000000 bytes)"},
        {{{"filePath", functional + "/screenshots/missing/" + std::string(1'000'000, 'a') + ".png"}},
         "delete_local_file",
         "File already deleted or doesn't exist: " + std::string(100, 'a') + dots + " (1000004 bytes)"},
        // A path the system would not open fails so, whatever resolving it
        // one name at a time would find: a name too long, a missing folder,
        // or the real script.
        {{{"scriptPath", functional + "/" + std::string(1'000'000, 'a')}, {"args", Json::array()}},
         "launch_python_playwright",
         too_long},
        {{{"scriptPath", std::string(1'000'000, 'a') + "/x.py"}, {"args", Json::array()}},
         "launch_python_playwright",
         too_long},
        {{{"scriptPath", through_dots + "/launch_chrome_webdriver.py"}, {"args", Json::array()}},
         "launch_python_playwright",
         too_long},
        // Lines that are no request: the reader's text quotes the head of
        // the token it stopped at.
        {R"({"id":1,"cmd":"x","args":")" + mb,
         "",
         "Invalid request line: parse error at line 1, column 1000027: syntax error while parsing value - invalid "
         "string: missing closing quote; last read: '\"" +
             std::string(99, 'x') + "'" + dots + " (1000001 bytes)"},
        {R"({"id":1,"cmd":"x","args":1)" + std::string(1'000'000, '0') + "e999}",
         "",
         "Invalid request line: number overflow parsing '1" + std::string(99, '0') + "'" + dots + " (1000005 bytes)"},
    };
    // One driver per case: the backend relay's rate limit would refuse the
    // second of two calls the driver reads within its interval.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string line = cases[i].args_or_line.is_string()
                                     ? cases[i].args_or_line.get<std::string>()
                                     : to_json_text(test::request(i, cases[i].command, cases[i].args_or_line));
        const auto run = test::invoke_lines({line});
        ASSERT_EQ(run.exit_code, 0) << run.standard_error.substr(0, 500);
        ASSERT_EQ(run.lines.size(), 1u) << i << ": " << run.standard_error.substr(0, 500);
        const Json* answer = &run.lines[0];
        const Json& text = answer->contains("err") ? answer->at("err") : answer->at("ok");
        EXPECT_EQ(text, cases[i].answer) << i << ": " << to_json_text(text).substr(0, 400);
    }
}

TEST(InvokeDriverTest, LinesAreCutAtNewlinesWhateverTheirLength) {
    const std::string long_id(3'000'000, 'x');
    const auto run = test::invoke_lines({R"({"id":"crlf","cmd":"no_such"})" "\r", R"({"id":")" + long_id + R"(","cmd":"no_such"})",
                                         R"({"id":"after","cmd":"no_such"})"});
    ASSERT_EQ(run.lines.size(), 3u) << run.standard_error;
    EXPECT_NE(run.answer("crlf"), nullptr);
    EXPECT_NE(run.answer(long_id), nullptr);
    EXPECT_EQ(run.position("after"), 2);
}

// A line's long byte arrays are read into bytes while the line arrives.
// Every answer is the one the line as written gets: a command reads the
// same bytes or refuses them with the same text as when the array is
// written with spaces (which the driver reads as text), a line that is no
// request is refused with the reader's text for the whole line (quoting a
// short head), and an id comes back as written.
TEST(InvokeDriverTest, LongByteArraysAnswerAsTheLineWritten) {
    std::string numbers;  // about 1.4 MB of "n," (every value): longer than a block of input
    for (int i = 0; i < 400'000; ++i)
        numbers += std::to_string((i * 37) % 256) + ",";
    const auto spaced = [](std::string text) {
        for (std::size_t at = text.find(','); at != std::string::npos; at = text.find(',', at + 2))
            text.insert(at + 1, " ");
        return text;
    };
    const auto sdk = [](const std::string& data) {  // reads its bytes, then refuses without the network
        return R"("cmd":"upload_blob_sdk","args":{"account":"a","key":"k","container":"c","blobName":"b","data":)" +
               data + "}}";
    };
    const std::string disabled = "Azure SDK upload temporarily disabled. Use upload_blob_rest instead.";
    const std::string bad_data = "invalid args `data` for command `upload_blob_sdk`: ";
    struct Request {
        std::string rest;    // the line after its id
        std::string answer;  // the error text; empty: whatever the spaced line answers
    };
    const Request requests[] = {
        {sdk("[" + numbers + "7]"), disabled},
        {sdk("[" + numbers + " 7 ,8]"), disabled},
        {sdk("[" + numbers + "7]") + "\r", disabled},
        {sdk("[" + numbers + "256]"), bad_data + "invalid value: integer `256`, expected u8"},
        {sdk("[" + numbers + "1.5]"), bad_data + "invalid type: floating point `1.5`, expected u8"},
        {sdk("[" + numbers + "[1]]"), ""},
        {sdk("[[" + numbers + "1]]"), ""},
        {sdk("[" + numbers + "-1]"), ""},
        {R"("cmd":"upload_blob_rest","args":{"storageAccount":"a","containerName":"c","blobName":"a\u0000b","data":[)" +
             numbers + R"(7],"sasToken":"s"}})",
         "Invalid path: contains null bytes"},
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        lines.push_back(R"({"id":)" + std::to_string(i) + "," + requests[i].rest);
        lines.push_back(R"({"id":"spaced )" + std::to_string(i) + "\"," + spaced(requests[i].rest));
    }
    const std::string id = "[" + numbers + "9]";
    lines.push_back(R"({"id":)" + id + R"(,"cmd":"no_such"})");
    const std::string start = R"({"id":1,"cmd":"upload_blob_sdk","args":{"blobName":"b","data":[)";
    const std::vector<std::string> refused = {
        start + numbers,                           // cut after a comma
        start + numbers + "25",                    // cut inside a number
        start + numbers + "]}}",                   // a comma before "]"
        start + numbers + "007]}}",
        start + numbers + "7 8]}}",
        start + numbers + "7],\"x\":\"" + std::string(1'000'000, 'x'),  // a long string never closed
        R"({"id":1,"cmd":"upload_blob_sdk","args":{"blobName":"a)" + std::string("\0", 1) + R"(b","data":[)" + numbers +
            "7]}}",
        R"({"id":1,"cmd":"x","args":)" + std::string(kMaxJsonDepth, '[') + numbers + "1" + std::string(kMaxJsonDepth, ']') +
            "}",
    };
    lines.insert(lines.end(), refused.begin(), refused.end());
    const auto run = test::invoke_lines(lines);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    ASSERT_EQ(run.raw_lines.size(), lines.size()) << run.standard_error;

    for (std::size_t i = 0; i < std::size(requests); ++i) {
        SCOPED_TRACE(i);
        const Json* answer = run.answer(static_cast<int>(i));
        const Json* reference = run.answer("spaced " + std::to_string(i));
        ASSERT_TRUE(answer && reference);
        EXPECT_EQ(answer->value("err", std::string("(no error)")), reference->value("err", std::string("(no error)")));
        if (!requests[i].answer.empty()) {
            EXPECT_EQ(answer->value("err", std::string("(no error)")), requests[i].answer);
        }
    }
    std::size_t id_lines = 0;
    for (const auto& line : run.raw_lines)
        id_lines += line == R"({"id":)" + id + R"(,"err":"Command no_such not found"})";
    EXPECT_EQ(id_lines, 1u);
    // Refusals come in input order.
    std::vector<std::string> refusals;
    for (const auto& line : run.raw_lines)
        if (line.rfind(R"({"id":null,)", 0) == 0)
            refusals.push_back(line);
    ASSERT_EQ(refusals.size(), refused.size());
    for (std::size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(refusals[i]);
        const auto whole = read_call_json(refused[i]);
        ASSERT_FALSE(whole);
        EXPECT_EQ(refusals[i], R"({"id":null,"err":)" +
                                   to_json_text(Json("Invalid request line: " + whole.error().message)) + "}");
        EXPECT_LT(refusals[i].size(), 400u);
    }
    EXPECT_NE(refusals[5].find("missing closing quote"), std::string::npos);
    EXPECT_NE(refusals[6].find("control character U+0000 (NUL) must be escaped"), std::string::npos);
    EXPECT_NE(refusals[7].find("nests deeper than 512 levels"), std::string::npos);
}

// A line that is mostly one byte array is held as its bytes and a block of
// text: the driver's peak stays below the size of the line itself (read
// whole, the line alone would take that much, and its bytes on top).
TEST(InvokeDriverTest, ALongByteArrayIsHeldAsItsBytesNotAsItsText) {
    std::array<std::string, 256> texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = std::to_string(i) + ",";
    std::string line = R"({"id":1,"cmd":"upload_blob_sdk","args":{"account":"a","key":"k","container":"c","blobName":"b","data":[)";
    for (std::uint32_t i = 0, state = 3; i < 40'000'000; ++i) {
        state = state * 1103515245u + 12345u;
        line += texts[state >> 24];
    }
    line += "7]}}\n";  // about 143 MB for 40 MB of bytes

    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_t pid = -1;
    ASSERT_EQ(test::spawn_child({test::build_dir() + "/quorvend-invoke"}, {}, in[0], out[1], STDERR_FILENO, pid), 0);
    ::close(in[0]);
    ::close(out[1]);
    // The answer is short enough for the pipe, so the whole line goes in
    // before anything is read back.
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t put = ::write(in[1], rest.data(), rest.size());
        ASSERT_GT(put, 0);
        rest.remove_prefix(static_cast<std::size_t>(put));
    }
    std::string answer;
    char block[4096];
    while (answer.find('\n') == std::string::npos) {
        const ssize_t got = ::read(out[0], block, sizeof block);
        if (got <= 0)
            break;
        answer.append(block, static_cast<std::size_t>(got));
    }
    // The peak of the driver's own memory since it started (what a fork of
    // this process held before it became the driver does not count).
    std::size_t peak = 0;
    std::ifstream status_file("/proc/" + std::to_string(pid) + "/status");
    for (std::string field; std::getline(status_file, field);)
        if (field.rfind("VmHWM:", 0) == 0)
            peak = std::stoull(field.substr(6)) * 1024;
    ::close(in[1]);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(answer, "{\"id\":1,\"err\":\"Azure SDK upload temporarily disabled. Use upload_blob_rest instead.\"}\n");
    EXPECT_GT(peak, 40'000'000u);  // the bytes at least
    EXPECT_LT(peak, line.size()) << "peak " << peak / (1 << 20) << " MiB for a line of " << line.size() / (1 << 20)
                                 << " MiB";
}

TEST(InvokeDriverTest, EmptyInputEndsAtOnceWithStatusZero) {
    const auto run = test::invoke_lines({});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.lines.empty());
}

}  // namespace
}  // namespace qv::core
