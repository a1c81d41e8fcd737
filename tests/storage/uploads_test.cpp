// The three uploads against a raw HTTPS stub (exact requests, odd answers,
// refusals that send nothing) and against azurite (real Put Blob).
#include <gtest/gtest.h>

#include <fstream>

#include "storage/reads.h"
#include "storage/uploads.h"
#include "storage_fixture.h"
#include "support/stub_server.h"

namespace qv::storage {
namespace {

using test::StubReply;
using test::StubServer;

// Copies each char of `text` into Bytes, so a string_view built with an explicit length keeps
// embedded NUL bytes.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Stub-server fixture: the base supplies m_server (queued replies, recorded requests, connection
// count), m_base (folders) and context(); rest_args fills in the arguments that all stub Put Blob
// calls share.
class UploadStubTest : public test::StubStorageTest {
protected:
    // Account "acct", container "images" and a blob name holding a space; the six-byte body is
    // built with an explicit length so its NUL and the byte after it are kept. Only the SAS and
    // content type vary between calls.
    UploadBlobRestArgs rest_args(std::string sas, std::optional<std::string> content_type = std::nullopt) {
        return {"acct", "images", "folder/a b.png", bytes_of(std::string_view("\x89PNG\0x", 6)), std::move(sas),
                std::move(content_type)};
    }
};

// Traces one whole request. The space in the blob name goes out as %20, while the SAS is appended
// verbatim, so its %2B is not encoded again. Host and TLS server name are both "<account>.<blob
// domain>". The other header lines are exactly these three, in this order, with Content-Type
// defaulting to application/octet-stream when none is given. Content-Length 6 counts the NUL. The
// success text names the blob unencoded.
TEST_F(UploadStubTest, UploadBlobRestSendsExactlyItsThreeHeaders) {
    m_server.reply({"HTTP/1.1 201 Created", {}, ""});
    auto result = upload_blob_rest(context(), rest_args("?sv=1&sig=a%2Bb"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, "Successfully uploaded blob: folder/a b.png");
    ASSERT_EQ(m_server.requests().size(), 1u);
    const auto request = m_server.requests().at(0);
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/images/folder/a%20b.png?sv=1&sig=a%2Bb");
    EXPECT_EQ(request.header("Host"), "acct.blob.quorvend.test");
    EXPECT_EQ(test::lines_without_framing(request),
              (std::vector<std::string>{"Content-Type: application/octet-stream", "x-ms-blob-type: BlockBlob",
                                        "x-ms-version: 2025-11-05"}));
    EXPECT_EQ(request.header("Content-Length"), "6");
    EXPECT_EQ(request.body, std::string("\x89PNG\0x", 6));
    EXPECT_EQ(request.tls_server_name, "acct.blob.quorvend.test");
}

TEST_F(UploadStubTest, SasRuleAndContentTypeValues) {
    const struct {
        const char* sas;
        std::optional<std::string> content_type;
        const char* target_query;
        const char* content_type_line;
    } cases[] = {
        {"sv=1", std::nullopt, "?sv=1", "Content-Type: application/octet-stream"},
        {"?sv=1", "image/jpeg", "?sv=1", "Content-Type: image/jpeg"},
        {"??sv=1", "", "??sv=1", "Content-Type:"},
        {"", "text/plain; charset=\xC3\xA9", "?", "Content-Type: text/plain; charset=\xC3\xA9"},
        {"?", "+42", "?", "Content-Type: +42"},
    };
    // One 201 is queued before each call, so the stub answers the cases in order and the recorded
    // requests line up with `cases` by index.
    for (const auto& c : cases) {
        m_server.reply({"HTTP/1.1 201 Created", {}, ""});
        auto result = upload_blob_rest(context(), rest_args(c.sas, c.content_type));
        ASSERT_TRUE(result.ok()) << c.sas << ": " << result.error().message;
    }
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(requests[i].target, std::string("/images/folder/a%20b.png") + cases[i].target_query);
        // Index 0 relies on Content-Type being the first header line after framing, as the first
        // test shows.
        EXPECT_EQ(test::lines_without_framing(requests[i])[0], cases[i].content_type_line);
    }
}

// Error text is "HTTP <code> <reason>: Failed to upload blob - <body>", where the reason is the
// standard phrase for the code, not the status line's own words. The 403 line's wording is
// replaced by "Forbidden", and 599 has no phrase, so "<unknown status code>" is used. The body is
// converted by the charset its Content-Type names, and a byte that cannot be decoded is replaced.
TEST_F(UploadStubTest, FailedStatusesCarryTheBody) {
    const struct {
        StubReply reply;
        const char* error;
    } cases[] = {
        {{"HTTP/1.1 403 Server failed to authenticate the request", {"Content-Type: application/xml"},
          "<?xml version=\"1.0\"?><Error><Code>AuthenticationFailed</Code></Error>"},
         "HTTP 403 Forbidden: Failed to upload blob - <?xml version=\"1.0\"?><Error><Code>AuthenticationFailed</Code></Error>"},
        {{"HTTP/1.1 599 Odd", {}, "odd"}, "HTTP 599 <unknown status code>: Failed to upload blob - odd"},
        {{"HTTP/1.1 500 Internal Server Error", {"Content-Type: text/plain; charset=iso-8859-1"}, "caf\xE9"},
         "HTTP 500 Internal Server Error: Failed to upload blob - caf\xC3\xA9"},
        {{"HTTP/1.1 404 Not Found", {}, "bad \xFF byte"}, "HTTP 404 Not Found: Failed to upload blob - bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        m_server.reply(c.reply);
        auto result = upload_blob_rest(context(), rest_args("sv=1"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.error);
    }
}

// Every case must fail before any connection is opened, which the single connection count after
// the loop checks for all seven. ".." anywhere in the blob name is refused, even inside "a..png".
// When an account string is placed in the host, "/", "#" and "@...?" all leave a parsed host of
// evil.example, and the message names that host. The second case has both a bad account and "../"
// but reports path traversal, so the name is checked first. CR LF or NUL in the content type fails
// with a network error, still unsent.
TEST_F(UploadStubTest, RefusalsSendNothing) {
    const struct {
        UploadBlobRestArgs args;
        const char* error_start;
    } cases[] = {
        {{"acct", "images", "a..png", {}, "sv=1", {}}, "Path traversal not allowed"},
        {{"evil.example/x", "images", "../a.png", {}, "sv=1", {}}, "Path traversal not allowed"},
        {{"evil.example/x", "images", "a.png", {}, "sv=1", {}}, "URL domain not allowed: evil.example"},
        {{"evil.example#", "images", "a.png", {}, "sv=1", {}}, "URL domain not allowed: evil.example"},
        {{"x@evil.example?", "images", "a.png", {}, "sv=1", {}}, "URL domain not allowed: evil.example"},
        {{"acct", "images", "a.png", {}, "sv=1", "image/png\r\nX-Injected: 1"}, "Network error: "},
        {{"acct", "images", "a.png", {}, "sv=1", std::string("a\0b", 3)}, "Network error: "},
    };
    for (const auto& c : cases) {
        auto result = upload_blob_rest(context(), c.args);
        ASSERT_FALSE(result.ok()) << c.error_start;
        // rfind with position 0 is a starts-with test; only the prefix of each message is fixed.
        EXPECT_EQ(result.error().message.rfind(c.error_start, 0), 0u) << result.error().message;
        // No cause text carries the SAS.
        EXPECT_EQ(result.error().message.find("sv=1"), std::string::npos) << result.error().message;
    }
    EXPECT_EQ(m_server.connections(), 0u);
}

// The file name is joined to the folder URL with '/', even when the folder already ends in one,
// giving "//" in both the target and the returned URL. The returned URL keeps the space raw, while
// the target encodes it. "?sig=x" and "sig=x" both end up as "?sig=x". Empty Bytes give
// Content-Length 0, and a nullopt type gives octet-stream.
TEST_F(UploadStubTest, UploadBytesToFolderUrl) {
    m_server.reply({"HTTP/1.1 201 Created", {}, ""});
    m_server.reply({"HTTP/1.1 201 Created", {}, ""});
    auto plain = upload_bytes_to_azure(
        context(), {"https://acct.blob.quorvend.test/web-extracts/user1", "shot 1.png", "?sig=x", {}, std::nullopt});
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ(*plain, "Successfully uploaded to: https://acct.blob.quorvend.test/web-extracts/user1/shot 1.png");
    auto slash = upload_bytes_to_azure(
        context(), {"https://acct.blob.quorvend.test/web-extracts/", "b.png", "sig=x", bytes_of("xy"), "image/png"});
    ASSERT_TRUE(slash.ok()) << slash.error().message;
    EXPECT_EQ(*slash, "Successfully uploaded to: https://acct.blob.quorvend.test/web-extracts//b.png");
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/web-extracts/user1/shot%201.png?sig=x");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].header("Content-Length"), "0");
    EXPECT_EQ(test::lines_without_framing(requests[0])[0], "Content-Type: application/octet-stream");
    EXPECT_EQ(requests[1].target, "/web-extracts//b.png?sig=x");
    EXPECT_EQ(requests[1].body, "xy");
}

// The folder URL is checked before the file name. The first case has both an http URL and a '+' in
// the name, yet reports HTTPS. The host must lie under the blob domain, so the bare domain is
// refused. After the URL, the name checks reject '+', a leading '.' and "../".
TEST_F(UploadStubTest, UploadBytesChecksTheFolderUrlThenTheName) {
    const struct {
        UploadBytesArgs args;
        const char* error;
    } cases[] = {
        {{"http://acct.blob.quorvend.test/c", "+.png", "s", {}, {}}, "URL must use HTTPS"},
        {{"https://localhost/c", "a.png", "s", {}, {}}, "URL domain not allowed: localhost"},
        {{"https://blob.quorvend.test/c", "a.png", "s", {}, {}}, "URL domain not allowed: blob.quorvend.test"},
        {{"not a url", "a.png", "s", {}, {}}, "Invalid URL format"},
        {{"https://acct.blob.quorvend.test/c", "a+b.png", "s", {}, {}}, "Filename contains invalid characters"},
        {{"https://acct.blob.quorvend.test/c", ".png", "s", {}, {}}, "Hidden files not allowed"},
        {{"https://acct.blob.quorvend.test/c", "../a.png", "s", {}, {}}, "Path traversal not allowed"},
    };
    for (const auto& c : cases) {
        auto result = upload_bytes_to_azure(context(), c.args);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.error);
    }
    EXPECT_EQ(m_server.connections(), 0u);
    // With no refusal, the stub's 400 surfaces with "Failed to upload bytes" wording instead of
    // the blob wording.
    m_server.reply({"HTTP/1.1 400 Bad Request", {}, "no"});
    auto failed = upload_bytes_to_azure(context(), {"https://acct.blob.quorvend.test/c", "a.png", "s", {}, {}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "HTTP 400 Bad Request: Failed to upload bytes - no");
}

// The blob name is the file's own name with its .jpg extension, yet Content-Type is image/png. The
// body is the file's bytes, and the local file stays in place.
TEST_F(UploadStubTest, ScreenshotFromTheScreenshotsFolderAsPng) {
    const auto file = m_base.screenshots() / "capture_1.jpg";
    // The temporary ofstream is destroyed at the end of the statement, so "JPEG" is on disk before
    // the upload reads it.
    std::ofstream(file, std::ios::binary) << "JPEG";
    m_server.reply({"HTTP/1.1 201 Created", {}, ""});
    auto result =
        upload_screenshot_to_azure(context(), {file.string(), "https://acct.blob.quorvend.test/web-extracts/u", "?s=1"});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, "Successfully uploaded screenshot to: https://acct.blob.quorvend.test/web-extracts/u/capture_1.jpg");
    ASSERT_EQ(m_server.requests().size(), 1u);
    const auto request = m_server.requests().at(0);
    EXPECT_EQ(request.target, "/web-extracts/u/capture_1.jpg?s=1");
    EXPECT_EQ(test::lines_without_framing(request),
              (std::vector<std::string>{"Content-Type: image/png", "x-ms-blob-type: BlockBlob", "x-ms-version: 2025-11-05"}));
    EXPECT_EQ(request.body, "JPEG");
    EXPECT_TRUE(std::filesystem::exists(file));  // the upload leaves the file where it is
}

TEST_F(UploadStubTest, ScreenshotRefusals) {
    const auto outside = m_base.base() / "outside.png";
    std::ofstream(outside) << "x";
    std::ofstream(m_base.screenshots() / "a+b.png") << "x";
    // link.png sits inside the screenshots folder but points to outside.png; its case expects a
    // refusal, so where the target lies is what counts.
    std::filesystem::create_symlink(outside, m_base.screenshots() / "link.png");
    std::filesystem::create_directories(m_base.screenshots() / "dir.png");
    std::ofstream(m_base.screenshots() / "shot.png") << "x";
    const std::string folder = "https://acct.blob.quorvend.test/web-extracts/u";
    // a.png does not exist, yet the http folder URL is what gets reported, so the URL is checked
    // before the file is read. A ".." path is refused without any file access. A missing file
    // reports the OS error text, and a directory named .png is not a regular file. /dev/zero, the
    // outside file and the link are all refused as outside the folder, and an embedded NUL is
    // refused rather than cut short.
    const struct {
        std::string path;
        std::string folder_url;
        std::string error;
    } cases[] = {
        {(m_base.screenshots() / "a.png").string(), "http://acct.blob.quorvend.test/x", "URL must use HTTPS"},
        {(m_base.screenshots() / ".." / "outside.png").string(), folder, "Path traversal not allowed"},
        {(m_base.screenshots() / "none.png").string(), folder,
         "Failed to read screenshot file: No such file or directory (os error 2)"},
        {outside.string(), folder, "Failed to read screenshot file: the file is not inside the screenshots folder "},
        {(m_base.screenshots() / "link.png").string(), folder,
         "Failed to read screenshot file: the file is not inside the screenshots folder "},
        {(m_base.screenshots() / "dir.png").string(), folder, "Failed to read screenshot file: not a regular file"},
        {"/dev/zero", folder, "Failed to read screenshot file: the file is not inside the screenshots folder "},
        {(m_base.screenshots() / "a+b.png").string(), folder, "Filename contains invalid characters"},
        // The system would read the path only up to the NUL: shot.png.
        {(m_base.screenshots() / "shot.png").string() + std::string("\0.txt", 5), folder,
         "Invalid path: contains null bytes"},
    };
    // Only the expected prefix is compared, since some messages carry more text after it.
    for (const auto& c : cases) {
        auto result = upload_screenshot_to_azure(context(), {c.path, c.folder_url, "s"});
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.error().message.substr(0, c.error.size()), c.error) << result.error().message;
    }
    // None of the nine refusals may open a connection.
    EXPECT_EQ(m_server.connections(), 0u);
}

// Against the emulator: what the uploads write is what a read gets back.
class UploadAzuriteTest : public test::AzuriteStorageTest {
protected:
    // Each test gets its own container, created with the fixture's SAS; anything but 201 stops the
    // test before it runs.
    void SetUp() override { ASSERT_EQ(m_seed.create_container(m_container, m_sas), 201); }

    // On a failed read, the error message is wrapped in angle brackets, so it shows up in the
    // EXPECT_EQ output instead of matching the expected content.
    std::string read_back(const std::string& blob) {
        auto content = fetch_azure_blob_content(m_context.get(), {test::kAzuriteAccount, m_container, blob, m_sas});
        return content ? *content : "<" + content.error().message + ">";
    }
};

// Each upload is read back through fetch_azure_blob_content. The REST call gets "?" plus the SAS
// and the other two get it bare, so both forms work against the emulator. The folder URL ends in
// "/user", so its uploads land under "user/".
TEST_F(UploadAzuriteTest, AllThreeUploadsWriteTheBlob) {
    auto rest = upload_blob_rest(m_context.get(),
                                 {test::kAzuriteAccount, m_container, "dir/rest.txt", bytes_of("rest"), "?" + m_sas, "text/plain"});
    ASSERT_TRUE(rest.ok()) << rest.error().message;
    EXPECT_EQ(read_back("dir/rest.txt"), "rest");

    const std::string folder = "https://" + std::string(test::kAzuriteAccount) + "." + test::kTestBlobDomain + "/" + m_container + "/user";
    auto bytes = upload_bytes_to_azure(m_context.get(), {folder, "bytes.bin", m_sas, bytes_of("bytes"), std::nullopt});
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(read_back("user/bytes.bin"), "bytes");

    const auto file = m_base.screenshots() / "shot.png";
    std::ofstream(file, std::ios::binary) << "PNGDATA";
    auto shot = upload_screenshot_to_azure(m_context.get(), {file.string(), folder, m_sas});
    ASSERT_TRUE(shot.ok()) << shot.error().message;
    EXPECT_EQ(read_back("user/shot.png"), "PNGDATA");
}

// The emulator refuses this SAS with 403. The message keeps the fixed prefix and carries the
// emulator's XML error code from the body.
TEST_F(UploadAzuriteTest, BadSasIsForbidden) {
    auto result = upload_blob_rest(m_context.get(),
                                   {test::kAzuriteAccount, m_container, "x.txt", bytes_of("x"), test::account_sas("rwdlacup", false), {}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message.rfind("HTTP 403 Forbidden: Failed to upload blob - ", 0), 0u) << result.error().message;
    EXPECT_NE(result.error().message.find("AuthorizationFailure"), std::string::npos) << result.error().message;
}

// The permission string "rl" has no 'w', and the write is refused with 403.
TEST_F(UploadAzuriteTest, ReadOnlySasCannotWrite) {
    auto result = upload_blob_rest(m_context.get(),
                                   {test::kAzuriteAccount, m_container, "x.txt", bytes_of("x"), test::account_sas("rl"), {}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message.rfind("HTTP 403 Forbidden: Failed to upload blob - ", 0), 0u) << result.error().message;
}

}  // namespace
}  // namespace qv::storage
