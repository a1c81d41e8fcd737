// The four reads against a raw HTTPS stub and against azurite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "storage/management.h"
#include "storage/reads.h"
#include "storage/uploads.h"
#include "storage_fixture.h"
#include "support/stub_server.h"

namespace qv::storage {
namespace {

using test::StubReply;
using test::StubServer;

using ReadStubTest = test::StubStorageTest;

// Replies are queued before the reads and served in order, so the JSON reply answers the content
// read and the three raw bytes answer the bytes read.
TEST_F(ReadStubTest, RecordReadsSendTheVersionAndStripOneQuestionMark) {
    m_server.reply({"HTTP/1.1 200 OK", {"Content-Type: application/json"}, "{\"a\":1}"});
    m_server.reply({"HTTP/1.1 200 OK", {}, std::string("\0\xFF\x01", 3)});
    // The SAS "?sv=1" loses its one leading question mark, and the client puts its own "?" before
    // what is left. The space in the blob name is percent-encoded while its slash is kept, which
    // gives "/comparisons-done/u/r%201.json?sv=1".
    auto content = fetch_azure_blob_content(context(), {"acct", "comparisons-done", "u/r 1.json", "?sv=1"});
    ASSERT_TRUE(content.ok()) << content.error().message;
    EXPECT_EQ(*content, "{\"a\":1}");
    auto bytes = fetch_azure_blob_bytes(context(), {"acct", "c", "b.bin", "??sv=1"});
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    // Bytes come back unsigned and whole: the embedded NUL survives and \xFF reads as 255.
    EXPECT_EQ(*bytes, (Bytes{0, 255, 1}));
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/comparisons-done/u/r%201.json?sv=1");
    EXPECT_EQ(requests[1].target, "/c/b.bin??sv=1");
    for (const auto& request : requests) {
        // Apart from Host and Content-Length, each record read carries exactly one header line,
        // the storage version, and sends no body with its GET.
        EXPECT_EQ(test::lines_without_framing(request), (std::vector<std::string>{"x-ms-version: 2025-11-05"}));
        EXPECT_EQ(request.body, "");
    }
}

// Each case pairs one stubbed reply with the text the content read must return.
TEST_F(ReadStubTest, TextDecodingOfBlobContent) {
    const struct {
        StubReply reply;
        std::string text;
    } cases[] = {
        {{"HTTP/1.1 200 OK", {}, "\xEF\xBB\xBFwith bom"}, "with bom"},
        {{"HTTP/1.1 200 OK", {"Content-Type: text/plain; charset=ISO-8859-1"}, "caf\xE9"}, "caf\xC3\xA9"},
        {{"HTTP/1.1 200 OK", {}, std::string("\xFF\xFEh\0i\0", 6)}, "hi"},
        {{"HTTP/1.1 200 OK", {}, "bad \xC3 seq"}, "bad \xEF\xBF\xBD seq"},
        {{"HTTP/1.1 200 OK", {}, ""}, ""},
    };
    // One reply is queued and one read made per case, so replies and cases stay paired in order.
    for (const auto& c : cases) {
        m_server.reply(c.reply);
        auto content = fetch_azure_blob_content(context(), {"acct", "c", "b", "s"});
        ASSERT_TRUE(content.ok()) << content.error().message;
        EXPECT_EQ(*content, c.text);
    }
}

// The reason phrase the server sends is not echoed. The message uses the standard phrase for the
// code, "Not Found".
TEST_F(ReadStubTest, FailureTextsOfEachRead) {
    const StubReply missing{"HTTP/1.1 404 The specified blob does not exist.", {"Content-Type: application/xml"},
                            "<Error><Code>BlobNotFound</Code></Error>"};
    // The same 404 is queued three times, once for each read below.
    m_server.reply(missing);
    m_server.reply(missing);
    m_server.reply(missing);
    auto content = fetch_azure_blob_content(context(), {"acct", "c", "b", "s"});
    auto bytes = fetch_azure_blob_bytes(context(), {"acct", "c", "b", "s"});
    auto download = download_blob_bytes(context(), {"acct", "c", "b", "s"});
    ASSERT_FALSE(content.ok() || bytes.ok() || download.ok());
    // The two record reads quote the error body after the status.
    EXPECT_EQ(content.error().message, "HTTP 404 Not Found: <Error><Code>BlobNotFound</Code></Error>");
    EXPECT_EQ(bytes.error().message, "HTTP 404 Not Found: <Error><Code>BlobNotFound</Code></Error>");
    // The download read replaces the error body with fixed text.
    EXPECT_EQ(download.error().message, "HTTP 404 Not Found: Failed to download blob");
}

TEST_F(ReadStubTest, DownloadKeepsTheSasAndSendsNoHeaderOfItsOwn) {
    m_server.reply({"HTTP/1.1 200 OK", {}, "abc"});
    auto download = download_blob_bytes(context(), {"acct", "c", "b", "?sv=1"});
    ASSERT_TRUE(download.ok()) << download.error().message;
    EXPECT_EQ(*download, (Bytes{'a', 'b', 'c'}));
    const auto request = m_server.requests().at(0);
    EXPECT_EQ(request.target, "/c/b??sv=1");
    // A single header line means the download sends no version header and no Content-Length.
    ASSERT_EQ(request.header_lines.size(), 1u);
    EXPECT_EQ(request.header_lines[0], "Host: acct.blob.quorvend.test");
}

TEST_F(ReadStubTest, SendAndBodyFailures) {
    // The connection ends before a status line: a send failure.
    m_server.reply(StubReply::raw_bytes(""));
    // One empty reply for each of the two reads. The connection closes before any status line
    // arrives.
    m_server.reply(StubReply::raw_bytes(""));
    auto content = fetch_azure_blob_content(context(), {"acct", "c", "b", "sig=SECRET"});
    auto download = download_blob_bytes(context(), {"acct", "c", "b", "sig=SECRET"});
    ASSERT_FALSE(content.ok() || download.ok());
    // The two reads report a send failure under different prefixes.
    EXPECT_EQ(content.error().message.rfind("HTTP request failed: ", 0), 0u) << content.error().message;
    EXPECT_EQ(download.error().message.rfind("Network error: ", 0), 0u) << download.error().message;
    // Neither message may contain the SAS signature value.
    EXPECT_EQ(content.error().message.find("SECRET"), std::string::npos);
    EXPECT_EQ(download.error().message.find("SECRET"), std::string::npos);

    // The status arrives, the body is cut short.
    const std::string short_body = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..";
    // Each of the four reads gets its own reply. Each reply announces 100 bytes but sends only
    // ten.
    for (int i = 0; i < 4; ++i)
        m_server.reply(StubReply::raw_bytes(short_body));
    auto text = fetch_azure_blob_content(context(), {"acct", "c", "b", "s"});
    auto raw = fetch_azure_blob_bytes(context(), {"acct", "c", "b", "s"});
    auto data = download_blob_bytes(context(), {"acct", "c", "b", "s"});
    // fetch_blob takes a whole URL instead of account, container, blob and SAS.
    auto any = fetch_blob(context(), "https://acct.blob.quorvend.test/c/b?s");
    ASSERT_FALSE(text.ok() || raw.ok() || data.ok() || any.ok());
    // Each read names the truncated body with its own prefix.
    EXPECT_EQ(text.error().message.rfind("Failed to read blob content: ", 0), 0u) << text.error().message;
    EXPECT_EQ(raw.error().message.rfind("Failed to read blob bytes: ", 0), 0u) << raw.error().message;
    EXPECT_EQ(data.error().message.rfind("Failed to read blob data: ", 0), 0u) << data.error().message;
    EXPECT_EQ(any.error().message.rfind("Read error: ", 0), 0u) << any.error().message;

    // A failed status whose body is cut short reports "Unknown error".
    m_server.reply(StubReply::raw_bytes("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\nx"));
    auto failed = fetch_azure_blob_content(context(), {"acct", "c", "b", "s"});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "HTTP 500 Internal Server Error: Unknown error");
}

// A body of megabytes whose length is not announced (ended by the close, or
// sent in chunks) grows as it arrives and comes back whole, byte for byte.
TEST_F(ReadStubTest, BytesOfAnUnannouncedLengthArriveWhole) {
    // Three million pseudo-random bytes from a fixed linear congruential sequence seeded with 3.
    // Each byte is the top eight bits of the state, so every run sends the same data.
    std::string body(3'000'000, '\0');
    for (std::uint32_t i = 0, state = 3; i < body.size(); ++i) {
        state = state * 1103515245u + 12345u;
        body[i] = static_cast<char>(state >> 24);
    }
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The body goes out in thirty 100,000-byte chunks. "%zx" writes each chunk's size in hex, so
    // 100000 appears as "186a0" followed by CRLF.
    for (std::size_t at = 0; at < body.size(); at += 100'000) {
        const std::string part = body.substr(at, 100'000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        chunked += size + part + "\r\n";
    }
    // The zero-size chunk and its blank line end the chunked body.
    chunked += "0\r\n\r\n";
    // The same body is sent twice. The first answer has no Content-Length and is ended by the
    // close; the second is chunked.
    const std::string answers[] = {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body, chunked};
    for (const auto& answer : answers) {
        m_server.reply(StubReply::raw_bytes(answer));
        const auto bytes = fetch_azure_blob_bytes(context(), {"acct", "c", "b", "s"});
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        // The length is checked first, so the element-wise comparison never runs past either end.
        ASSERT_EQ(bytes.value().size(), body.size());
        EXPECT_TRUE(std::equal(bytes.value().begin(), bytes.value().end(), body.begin(),
                               [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    }
}

// A server that closes inside the head of its answer: whatever of the
// status line and header lines arrived, each read fails with its own
// prefix, never as an empty blob or blank metadata.
TEST_F(ReadStubTest, AnswerCutInsideItsHeadIsAFailure) {
    // Each cut stops at a different point in the head. The last cut shows that a complete interim
    // 100 Continue head does not count as the answer.
    const std::string cuts[] = {
        "HTTP/1.1 200 OK\r\n",
        "HTTP/1.1 200 OK\r\nContent-Le",
        "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nx-ms-blob-type: BlockBlob\r\n\r",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/pl",
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut);
        // Four copies of the cut, one for each of the four reads below.
        for (int i = 0; i < 4; ++i)
            m_server.reply(StubReply::raw_bytes(cut));
        // The download and metadata reads share one argument set.
        const BlobArgs blob{"acct", "c", "b", "s"};
        auto bytes = fetch_azure_blob_bytes(context(), {"acct", "c", "b", "s"});
        auto content = fetch_azure_blob_content(context(), {"acct", "c", "b", "s"});
        auto download = download_blob_bytes(context(), blob);
        auto metadata = get_blob_metadata(context(), blob);
        ASSERT_FALSE(bytes.ok() || content.ok() || download.ok() || metadata.ok());
        // The bytes and content reads report the cut head under "HTTP request failed: ". The
        // download and metadata reads use "Network error: ".
        EXPECT_EQ(bytes.error().message, "HTTP request failed: the answer ended inside its header");
        EXPECT_EQ(content.error().message, "HTTP request failed: the answer ended inside its header");
        EXPECT_EQ(download.error().message, "Network error: the answer ended inside its header");
        EXPECT_EQ(metadata.error().message, "Network error: the answer ended inside its header");
    }
}

TEST_F(ReadStubTest, PathGuardOnTheRecordReads) {
    // Any name containing "..", even inside a component as in "a..b", is refused before a request
    // is made.
    for (const char* name : {"../x", "a..b", "..."}) {
        auto content = fetch_azure_blob_content(context(), {"acct", "c", name, "s"});
        auto bytes = fetch_azure_blob_bytes(context(), {"acct", "c", name, "s"});
        ASSERT_FALSE(content.ok() || bytes.ok());
        EXPECT_EQ(content.error().message, "Path traversal not allowed");
        EXPECT_EQ(bytes.error().message, "Path traversal not allowed");
    }
    // The account can no longer move the request and its SAS elsewhere.
    auto moved = fetch_azure_blob_content(context(), {"evil.example/", "c", "b", "s"});
    auto downloaded = download_blob_bytes(context(), {"evil.example?", "c", "b", "s"});
    ASSERT_FALSE(moved.ok() || downloaded.ok());
    EXPECT_EQ(moved.error().message, "URL domain not allowed: evil.example");
    EXPECT_EQ(downloaded.error().message, "URL domain not allowed: evil.example");
    // None of the refusals above opened a connection to the stub.
    EXPECT_EQ(m_server.connections(), 0u);
}

// Each refused URL pairs with its exact message. The decimal form 2130706433 is reported as the
// dotted address 127.0.0.1.
TEST_F(ReadStubTest, FetchBlobGuardAndStatus) {
    const struct {
        const char* url;
        const char* error;
    } refused[] = {
        {"http://acct.blob.quorvend.test/c/b", "URL must use HTTPS"},
        {"ftp://example.com/x", "URL must use HTTPS"},
        {"http://localhost/", "URL domain not allowed: localhost"},
        {"https://localhost/", "URL domain not allowed: localhost"},
        {"https://127.0.0.1/", "URL domain not allowed: 127.0.0.1"},
        {"https://2130706433/", "URL domain not allowed: 127.0.0.1"},
        {"https://example.com/", "URL domain not allowed: example.com"},
        {"nonsense", "Invalid URL format"},
    };
    for (const auto& c : refused) {
        auto result = fetch_blob(context(), c.url);
        ASSERT_FALSE(result.ok()) << c.url;
        EXPECT_EQ(result.error().message, c.error) << c.url;
    }
    // Every URL was refused before connecting.
    EXPECT_EQ(m_server.connections(), 0u);

    m_server.reply({"HTTP/1.1 200 OK", {}, "content"});
    m_server.reply({"HTTP/1.1 404 Not Found", {}, "<Error>missing</Error>"});
    // Host matching ignores case, and the query is forwarded verbatim, %20 included.
    auto ok = fetch_blob(context(), "https://ACCT.Blob.Quorvend.Test/c/b?sv=1&x=%20");
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(*ok, "content");
    // An error page is a failure, not content.
    auto missing = fetch_blob(context(), "https://acct.gateway.quorvend.test/c/missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "HTTP 404 Not Found: <Error>missing</Error>");
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/c/b?sv=1&x=%20");
    // The Host header is sent in lower case even though the URL had mixed case.
    EXPECT_EQ(requests[0].header("Host"), "acct.blob.quorvend.test");
    EXPECT_EQ(requests[1].header("Host"), "acct.gateway.quorvend.test");
}

// Each test gets a fresh container in azurite seeded with a JSON blob and a binary blob. Every
// seeding step must return 201 Created.
class ReadAzuriteTest : public test::AzuriteStorageTest {
protected:
    void SetUp() override {
        ASSERT_EQ(m_seed.create_container(m_container, m_sas), 201);
        ASSERT_EQ(m_seed.put_blob(m_container, "report.json", "{\"issues\":[]}", m_sas, "application/json"), 201);
        // The binary blob holds a NUL, 0x80 and 0xFF, which would not survive text handling.
        ASSERT_EQ(m_seed.put_blob(m_container, "binary.bin", std::string("\0\x80\xFF", 3), m_sas), 201);
    }
    std::string blob_address(const std::string& blob) const {
        // The address uses the test blob domain, which the client routes to azurite.
        return "https://" + std::string(test::kAzuriteAccount) + "." + test::kTestBlobDomain + "/" + m_container + "/" + blob;
    }
};

TEST_F(ReadAzuriteTest, EveryReadGetsTheBlob) {
    // The content read gets the SAS with a leading "?" and the bytes read gets it without one.
    // Both work because one leading "?" is stripped.
    auto content = fetch_azure_blob_content(m_context.get(), {test::kAzuriteAccount, m_container, "report.json", "?" + m_sas});
    ASSERT_TRUE(content.ok()) << content.error().message;
    EXPECT_EQ(*content, "{\"issues\":[]}");
    auto bytes = fetch_azure_blob_bytes(m_context.get(), {test::kAzuriteAccount, m_container, "binary.bin", m_sas});
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(*bytes, (Bytes{0, 0x80, 0xFF}));
    auto download = download_blob_bytes(m_context.get(), {test::kAzuriteAccount, m_container, "binary.bin", m_sas});
    ASSERT_TRUE(download.ok()) << download.error().message;
    EXPECT_EQ(*download, (Bytes{0, 0x80, 0xFF}));
    // fetch_blob needs the full address with its own "?" before the SAS.
    auto fetched = fetch_blob(m_context.get(), blob_address("report.json") + "?" + m_sas);
    ASSERT_TRUE(fetched.ok()) << fetched.error().message;
    EXPECT_EQ(*fetched, "{\"issues\":[]}");
}

TEST_F(ReadAzuriteTest, MissingBlobAndBadSas) {
    auto content = fetch_azure_blob_content(m_context.get(), {test::kAzuriteAccount, m_container, "none.json", m_sas});
    ASSERT_FALSE(content.ok());
    EXPECT_EQ(content.error().message.rfind("HTTP 404 Not Found: ", 0), 0u) << content.error().message;
    // Azurite's error body, carrying the BlobNotFound code, is quoted in the message.
    EXPECT_NE(content.error().message.find("BlobNotFound"), std::string::npos);
    auto download = download_blob_bytes(m_context.get(), {test::kAzuriteAccount, m_container, "none.json", m_sas});
    ASSERT_FALSE(download.ok());
    EXPECT_EQ(download.error().message, "HTTP 404 Not Found: Failed to download blob");
    auto fetched = fetch_blob(m_context.get(), blob_address("none.json") + "?" + m_sas);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().message.rfind("HTTP 404 Not Found: ", 0), 0u) << fetched.error().message;
    // account_sas with valid false alters the first key byte, so the signature does not verify and
    // azurite answers 403.
    auto forbidden = fetch_azure_blob_bytes(m_context.get(), {test::kAzuriteAccount, m_container, "report.json",
                                                              test::account_sas("rwdlacup", false)});
    ASSERT_FALSE(forbidden.ok());
    EXPECT_EQ(forbidden.error().message.rfind("HTTP 403 Forbidden: ", 0), 0u) << forbidden.error().message;
}

}  // namespace
}  // namespace qv::storage
