// Container and blob management against a raw HTTPS stub and azurite.
#include <gtest/gtest.h>

#include "storage/management.h"
#include "storage/reads.h"
#include "storage_fixture.h"
#include "support/stub_server.h"

namespace qv::storage {
namespace {

using test::StubReply;
using test::StubServer;

using ManagementStubTest = test::StubStorageTest;

TEST_F(ManagementStubTest, RequestsOfEachCommand) {
    for (int i = 0; i < 6; ++i)
        m_server.reply({"HTTP/1.1 202 Accepted", {}, ""});
    ASSERT_TRUE(get_blob_metadata(context(), {"acct", "c", "b 1", "?sv=1"}).ok());
    ASSERT_TRUE(get_container_properties(context(), {"acct", "c", "?sv=1"}).ok());
    EXPECT_EQ(*create_container(context(), {"acct", "c", "sv=1"}), "Successfully created container: c");
    EXPECT_EQ(*delete_container(context(), {"acct", "c", "sv=1"}), "Successfully deleted container: c");
    EXPECT_EQ(*delete_blob(context(), {"acct", "c", "b", "?sv=1"}), "Successfully deleted blob: b");
    EXPECT_EQ(*copy_blob(context(), {"acct", "src", "a/1.png", "dst", "b/2.png", "?sv=1"}),
              "Successfully copied blob from src/a/1.png to dst/b/2.png");
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 6u);
    const struct {
        const char* method;
        const char* target;
        std::vector<std::string> headers;
    } expected[] = {
        {"HEAD", "/c/b%201??sv=1", {}},
        {"HEAD", "/c?restype=container&?sv=1", {}},
        {"PUT", "/c?restype=container&sv=1", {}},
        {"DELETE", "/c?restype=container&sv=1", {}},
        {"DELETE", "/c/b?sv=1", {"x-ms-version: 2025-11-05"}},
        {"PUT", "/dst/b/2.png??sv=1", {"x-ms-copy-source: https://acct.blob.quorvend.test/src/a/1.png??sv=1"}},
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, expected[i].method) << i;
        EXPECT_EQ(requests[i].target, expected[i].target) << i;
        EXPECT_EQ(test::lines_without_framing(requests[i]), expected[i].headers) << i;
        // No command sends a body.
        EXPECT_EQ(requests[i].body, "") << i;
    }
}

// add_content_length is off, so the stub sends the headers exactly as written. "+42" passes the
// size rule, and the non-ASCII Content-Type is emptied. Of the two x-ms-blob-type lines, the first
// wins.
TEST_F(ManagementStubTest, HeadAnswersBecomeObjects) {
    // A HEAD answer states the length of a body it does not send.
    StubReply head_answer{"HTTP/1.1 200 OK",
                          {"Content-Length: +42", "Content-Type: image/p\xC3\xA4ng", "ETag: \"0x8D\"",
                           "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT", "x-ms-blob-type: BlockBlob",
                           "x-ms-blob-type: PageBlob"}};
    head_answer.add_content_length = false;
    m_server.reply(head_answer);
    // A lowercase "etag" still fills its key. Last-Modified is absent, so lastModified is empty.
    m_server.reply({"HTTP/1.1 200 OK", {"x-ms-lease-status: unlocked", "x-ms-lease-state: available", "etag: e"}, ""});
    // A bare 200 yields an object of empty values, not an error.
    m_server.reply({"HTTP/1.1 200 OK", {}, ""});
    auto metadata = get_blob_metadata(context(), {"acct", "c", "b", "s"});
    ASSERT_TRUE(metadata.ok()) << metadata.error().message;
    EXPECT_EQ(core::to_json_text(*metadata),
              R"({"blobType":"BlockBlob","contentLength":42,"contentType":"","etag":"\"0x8D\"",)"
              R"("lastModified":"Mon, 01 Jan 2024 00:00:00 GMT"})");
    auto properties = get_container_properties(context(), {"acct", "c", "s"});
    ASSERT_TRUE(properties.ok()) << properties.error().message;
    EXPECT_EQ(core::to_json_text(*properties),
              R"({"etag":"e","lastModified":"","leaseState":"available","leaseStatus":"unlocked"})");
    auto bare = get_blob_metadata(context(), {"acct", "c", "b", "s"});
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(core::to_json_text(*bare),
              R"({"blobType":"","contentLength":0,"contentType":"","etag":"","lastModified":""})");
}

// Replies are queued in call order. The two HEAD commands report fixed texts without the body,
// while the others append " - " and the body. The stub's reason phrase "The specified container
// already exists." is reported as "Conflict".
TEST_F(ManagementStubTest, FailureTexts) {
    const StubReply conflict{"HTTP/1.1 409 The specified container already exists.", {}, "<Error>exists</Error>"};
    const StubReply missing{"HTTP/1.1 404 Not Found", {}, "<Error>missing</Error>"};
    m_server.reply(missing);
    m_server.reply(missing);
    m_server.reply(conflict);
    m_server.reply(missing);
    m_server.reply(missing);
    m_server.reply({"HTTP/1.1 412 Precondition Failed", {}, "pre"});
    auto metadata = get_blob_metadata(context(), {"acct", "c", "b", "s"});
    auto properties = get_container_properties(context(), {"acct", "c", "s"});
    auto created = create_container(context(), {"acct", "c", "s"});
    auto deleted = delete_container(context(), {"acct", "c", "s"});
    auto blob = delete_blob(context(), {"acct", "c", "b", "s"});
    auto copied = copy_blob(context(), {"acct", "c", "b", "c", "b", "s"});
    EXPECT_EQ(metadata.error().message, "HTTP 404 Not Found: Failed to get blob metadata");
    EXPECT_EQ(properties.error().message, "HTTP 404 Not Found: Failed to get container properties");
    EXPECT_EQ(created.error().message, "HTTP 409 Conflict: Failed to create container - <Error>exists</Error>");
    EXPECT_EQ(deleted.error().message, "HTTP 404 Not Found: Failed to delete container - <Error>missing</Error>");
    EXPECT_EQ(blob.error().message, "HTTP 404 Not Found: Failed to delete blob - <Error>missing</Error>");
    EXPECT_EQ(copied.error().message, "HTTP 412 Precondition Failed: Failed to copy blob - pre");

    // Closed without an answer, twice: a request on a kept connection that
    // closes before anything arrives is sent once more on a new one.
    m_server.reply(StubReply::raw_bytes(""));
    m_server.reply(StubReply::raw_bytes(""));
    // Both empty replies are used: the first close triggers the single resend, and the second ends
    // the call as a network error. The SAS text SECRET does not appear in the message.
    auto dropped = create_container(context(), {"acct", "c", "sig=SECRET"});
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.error().message.rfind("Network error: ", 0), 0u) << dropped.error().message;
    EXPECT_EQ(dropped.error().message.find("SECRET"), std::string::npos);
}

TEST_F(ManagementStubTest, NoRequestLeavesTheAllowedHosts) {
    // The copy source travels to the service, SAS included: it is checked
    // like the request URL itself. Only the account can move a host.
    auto copy_source = copy_blob(context(), {"x@evil.example#", "c", "b", "c", "b", "s"});
    ASSERT_FALSE(copy_source.ok());
    EXPECT_EQ(copy_source.error().message, "URL domain not allowed: evil.example");
    auto created = create_container(context(), {"evil.example?", "c", "s"});
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message, "URL domain not allowed: evil.example");
    // An empty account leaves ".blob.quorvend.test" as the host, which is refused as well.
    auto deleted = delete_blob(context(), {"", "c", "b", "s"});
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().message, "URL domain not allowed: .blob.quorvend.test");
    // No connection was opened, so the host check comes before any send.
    EXPECT_EQ(m_server.connections(), 0u);
}

using ManagementAzuriteTest = test::AzuriteStorageTest;

// Against azurite, a second create gets 409 with the service's error code in the appended body. A
// fresh container is available and unlocked. A deleted container answers 404 through the fixed
// properties text, and an account SAS built from these arguments is refused with 403.
TEST_F(ManagementAzuriteTest, ContainerLifecycle) {
    auto created = create_container(context(), {test::kAzuriteAccount, m_container, m_sas});
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_EQ(*created, "Successfully created container: " + m_container);
    auto again = create_container(context(), {test::kAzuriteAccount, m_container, m_sas});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message.rfind("HTTP 409 Conflict: Failed to create container - ", 0), 0u) << again.error().message;
    EXPECT_NE(again.error().message.find("ContainerAlreadyExists"), std::string::npos);

    auto properties = get_container_properties(context(), {test::kAzuriteAccount, m_container, m_sas});
    ASSERT_TRUE(properties.ok()) << properties.error().message;
    EXPECT_EQ((*properties)["leaseState"], "available");
    EXPECT_EQ((*properties)["leaseStatus"], "unlocked");
    EXPECT_FALSE((*properties)["etag"].get<std::string>().empty());

    auto deleted = delete_container(context(), {test::kAzuriteAccount, m_container, m_sas});
    ASSERT_TRUE(deleted.ok()) << deleted.error().message;
    auto gone = get_container_properties(context(), {test::kAzuriteAccount, m_container, m_sas});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message, "HTTP 404 Not Found: Failed to get container properties");
    auto forbidden = create_container(context(), {test::kAzuriteAccount, m_container, test::account_sas("rwdlacup", false)});
    ASSERT_FALSE(forbidden.ok());
    EXPECT_EQ(forbidden.error().message.rfind("HTTP 403 Forbidden: Failed to create container - ", 0), 0u)
        << forbidden.error().message;
}

TEST_F(ManagementAzuriteTest, BlobMetadataCopyAndDelete) {
    ASSERT_EQ(m_seed.create_container(m_container, m_sas), 201);
    ASSERT_EQ(m_seed.put_blob(m_container, "src/a.png", "0123456789", m_sas, "image/png"), 201);

    // The ten seeded bytes give contentLength 10. The service's ETag starts with a quote, which is
    // kept as sent.
    auto metadata = get_blob_metadata(context(), {test::kAzuriteAccount, m_container, "src/a.png", m_sas});
    ASSERT_TRUE(metadata.ok()) << metadata.error().message;
    EXPECT_EQ((*metadata)["blobType"], "BlockBlob");
    EXPECT_EQ((*metadata)["contentLength"], 10);
    EXPECT_EQ((*metadata)["contentType"], "image/png");
    EXPECT_EQ((*metadata)["etag"].get<std::string>().front(), '"');

    auto copied = copy_blob(context(), {test::kAzuriteAccount, m_container, "src/a.png", m_container, "dst/b.png", m_sas});
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    // The copy is verified by reading the destination back with fetch_azure_blob_content.
    auto copy = fetch_azure_blob_content(context(), {test::kAzuriteAccount, m_container, "dst/b.png", m_sas});
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    EXPECT_EQ(*copy, "0123456789");

    // Only the shape of this failure is pinned: an HTTP status prefix, then the copy text with the
    // body appended.
    auto missing_source = copy_blob(context(), {test::kAzuriteAccount, m_container, "none.png", m_container, "x.png", m_sas});
    ASSERT_FALSE(missing_source.ok());
    EXPECT_EQ(missing_source.error().message.rfind("HTTP ", 0), 0u);
    EXPECT_NE(missing_source.error().message.find(": Failed to copy blob - "), std::string::npos)
        << missing_source.error().message;

    // A SAS starting with '?' is accepted by the service despite the doubled '?' it produces in
    // the target.
    auto deleted = delete_blob(context(), {test::kAzuriteAccount, m_container, "dst/b.png", "?" + m_sas});
    ASSERT_TRUE(deleted.ok()) << deleted.error().message;
    EXPECT_EQ(*deleted, "Successfully deleted blob: dst/b.png");
    // Deleting again gives 404, and the metadata lookup on the deleted blob uses the fixed HEAD
    // text.
    auto again = delete_blob(context(), {test::kAzuriteAccount, m_container, "dst/b.png", m_sas});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message.rfind("HTTP 404 Not Found: Failed to delete blob - ", 0), 0u) << again.error().message;
    auto gone = get_blob_metadata(context(), {test::kAzuriteAccount, m_container, "dst/b.png", m_sas});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message, "HTTP 404 Not Found: Failed to get blob metadata");
}

}  // namespace
}  // namespace qv::storage
