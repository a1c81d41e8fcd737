// Reading an answer's body as text: a byte-order mark first, then the
// Content-Type charset (WHATWG labels), else UTF-8; bad bytes as U+FFFD.
#include <gtest/gtest.h>

#include "platform/http/http_client.h"
#include "support/stub_server.h"

namespace http = qv::platform::http;

namespace {

// Builds a 200 response in memory with no network; the Content-Type header is added only when
// given, so the no-header rows have none.
http::Response answer(std::optional<std::string> content_type, std::string body) {
    http::Response response;
    response.status = 200;
    if (content_type)
        response.headers.push_back({"Content-Type", *content_type});
    response.body = std::move(body);
    return response;
}

// The UTF-8 form of U+FFFD, which text() puts in place of each bad sequence.
const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace

// A byte-order mark decides the encoding before any label, and only one mark is dropped. An
// unknown label falls back to UTF-8, but a header that is not a media type has its charset
// ignored, so byte 0xE9 reads as invalid UTF-8. A surrogate encoded in UTF-8 gives one replacement
// per byte, three in all, and a trailing odd UTF-16 byte or a lone surrogate gives one. An empty
// body stays empty even under a UTF-16 label.
TEST(HttpResponseText, DecodesByBomThenCharsetThenUtf8) {
    struct Case {
        const char* what;
        std::optional<std::string> content_type;
        std::string body;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no Content-Type: UTF-8", std::nullopt, "caf\xC3\xA9", "caf\xC3\xA9"},
        {"no charset: UTF-8", "application/json", "{\"a\":\"\xC3\xA9\"}", "{\"a\":\"\xC3\xA9\"}"},
        {"empty body", "text/plain; charset=utf-16le", "", ""},
        {"UTF-8 BOM dropped", std::nullopt, "\xEF\xBB\xBFhi", "hi"},
        {"UTF-16LE BOM", std::nullopt, std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {"UTF-16BE BOM", std::nullopt, std::string("\xFE\xFF\0h\0i", 6), "hi"},
        {"BOM beats the label", "text/plain; charset=iso-8859-1", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},
        {"UTF-16 BOM beats a UTF-8 label", "text/plain; charset=utf-8", std::string("\xFF\xFE\xE9\0", 4),
         "\xC3\xA9"},
        {"only one BOM is dropped", std::nullopt, "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"latin1 is windows-1252", "text/html; charset=latin1", "\xE9\x80", "\xC3\xA9\xE2\x82\xAC"},
        {"label case and blanks", "text/plain;charset=  ISO-8859-1 ", "\xE9", "\xC3\xA9"},
        {"quoted label", "text/plain; charset=\"windows-1251\"", "\xCF", "\xD0\x9F"},
        {"charset after another parameter", "text/plain; format=flowed; charset=koi8-r", "\xF0", "\xD0\x9F"},
        {"parameter name case", "text/plain; CHARSET=iso-8859-2", "\xB1", "\xC4\x85"},
        {"utf-16 label without BOM is LE", "text/plain; charset=utf-16", std::string("h\0i\0", 4), "hi"},
        {"utf-16be label", "text/plain; charset=utf-16be", std::string("\0h\0i", 4), "hi"},
        {"shift_jis", "text/plain; charset=shift_jis", "\x82\xA0", "\xE3\x81\x82"},
        {"euc-jp", "text/plain; charset=euc-jp", "\xA4\xA2", "\xE3\x81\x82"},
        {"gbk", "text/plain; charset=gb2312", "\xC4\xE3", "\xE4\xBD\xA0"},
        {"euc-kr", "text/plain; charset=euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},
        {"big5", "text/plain; charset=big5", "\xA4\xA4", "\xE4\xB8\xAD"},
        {"x-user-defined", "text/plain; charset=x-user-defined", "a\x80", "a\xEF\x9E\x80"},
        {"replacement encoding", "text/plain; charset=iso-2022-kr", "anything", kFffd},
        {"unknown label: UTF-8", "text/plain; charset=klingon", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"not a media type: UTF-8", "charset=latin1", "\xE9", kFffd},
        {"invalid UTF-8", std::nullopt, "a\xFF" "b", "a" + kFffd + "b"},
        {"truncated UTF-8 sequence", std::nullopt, "a\xE2\x82", "a" + kFffd},
        {"surrogate in UTF-8", std::nullopt, "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"odd UTF-16 byte", std::nullopt, std::string("\xFF\xFEh\0i", 5), "h" + kFffd},
        {"lone UTF-16 surrogate", std::nullopt, std::string("\xFF\xFE\0\xD8" "a\0", 6), kFffd + "a"},
        {"long ASCII with a fault after it", std::nullopt, std::string(13, 'a') + "\xFF" + std::string(9, 'b'),
         std::string(13, 'a') + kFffd + std::string(9, 'b')},
        {"long valid text", "text/xml; charset=utf-8", std::string(17, 'x') + "\xC3\xA9" + std::string(15, 'y'),
         std::string(17, 'x') + "\xC3\xA9" + std::string(15, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read from a response kept and from one handed over.
        const auto kept = answer(c.content_type, c.body);
        // kept is a const object and the next call is made on a temporary, so both ways of calling
        // text() must give the same text.
        EXPECT_EQ(kept.text(), c.text);
        EXPECT_EQ(answer(c.content_type, c.body).text(), c.text);
    }
    // The header is added with a lowercase name after construction, so the Content-Type lookup
    // must ignore case.
    auto lower = answer(std::nullopt, "\xE9");
    lower.headers.push_back({"content-type", "text/plain; charset=latin1"});
    EXPECT_EQ(lower.text(), "\xC3\xA9");
}

// A 500 answer still comes back ok, because the transport succeeded. Its body is decoded by the
// ISO-8859-1 label the server sent, through a client with default settings.
TEST(HttpResponseText, DecodesWhatTheServerSent) {
    qv::test::StubServer server;
    server.reply({"HTTP/1.1 500 Internal Server Error", {"Content-Type: text/html; charset=ISO-8859-1"},
                  "<p>Erreur \xE9lev\xE9" "e</p>"});
    auto url = qv::platform::url::parse(server.base_url() + "/token");
    ASSERT_TRUE(url.ok());
    http::Request request;
    request.method = http::Method::Post;
    request.url = *url;
    const auto response = http::make_curl_client(http::TransportSettings{})->send(request);
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->text(), "<p>Erreur \xC3\xA9lev\xC3\xA9" "e</p>");
}
