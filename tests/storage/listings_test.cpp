// The three listings: continuation URLs, hand-made listing XML from a raw
// HTTPS stub, and complete listings of azurite containers longer than one
// page.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "storage/listings.h"
#include "storage_fixture.h"
#include "support/stub_server.h"

namespace qv::storage {
namespace {

using test::StubReply;
using test::StubServer;

// Each case feeds url_with_marker a listing URL and a marker and pins the whole result. The marker
// goes last in the query but before any fragment. A trailing '&' is reused rather than doubled. An
// existing marker parameter is dropped from its place, while a parameter that merely starts with
// "marker" is kept. A URL without a query gains a '?'. The marker is percent-encoded, so even '.'
// becomes %2E.
TEST(UrlWithMarker, ReplacesOnlyTheMarker) {
    const struct {
        const char* url;
        const char* marker;
        const char* out;
    } cases[] = {
        {"https://a.b/c?restype=container&comp=list&sv=1&sig=a%2Bb", "m", "https://a.b/c?restype=container&comp=list&sv=1&sig=a%2Bb&marker=m"},
        {"https://a.b/c?restype=container&comp=list&", "m", "https://a.b/c?restype=container&comp=list&marker=m"},
        {"https://a.b/c?marker=old&comp=list&sig=x", "new", "https://a.b/c?comp=list&sig=x&marker=new"},
        {"https://a.b/c", "m", "https://a.b/c?marker=m"},
        {"https://a.b/c?x=1#frag", "m", "https://a.b/c?x=1&marker=m#frag"},
        {"https://a.b/c?markers=1", "/c/a b+&.png", "https://a.b/c?markers=1&marker=%2Fc%2Fa%20b%2B%26%2Epng"},
    };
    // The input URL is streamed on failure so that the failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(url_with_marker(c.url, c.marker), c.out) << c.url;
}

// Builds one Blob record whose size is always 7. The extra text goes inside Properties, so a test
// can add type, ETag or date fields.
std::string blob_xml(const std::string& name, const std::string& extra = "") {
    return "<Blob><Name>" + name + "</Name><Properties><Content-Length>7</Content-Length>" + extra +
           "</Properties></Blob>";
}

// Wraps blob records in an EnumerationResults document. An empty marker writes an empty
// NextMarker, which the listing calls take as the last page, so a test queues one reply per page.
std::string listing(const std::string& blobs, const std::string& marker = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><EnumerationResults><Blobs>" + blobs + "</Blobs>" +
           (marker.empty() ? "<NextMarker />" : "<NextMarker>" + marker + "</NextMarker>") + "</EnumerationResults>";
}

using ListingStubTest = test::StubStorageTest;

TEST_F(ListingStubTest, DetailedEntriesFromHandMadeXml) {
    m_server.reply({"HTTP/1.1 200 OK", {"Content-Type: application/xml"},
                    listing(blob_xml("u1/a&amp;b.png", "<Content-Type>image/png</Content-Type><Etag>0x1</Etag>"
                                                       "<Last-Modified>Tue, 02 Jan 2024 10:00:00 GMT</Last-Modified>") +
                            "<Blob><Content-Length>5</Content-Length></Blob>")});
    // A nullopt list URL makes the call build the listing URL from the account and the container.
    auto result = list_blobs_detailed(context(), {"acct", "web-extracts", "?sv=1", std::nullopt});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(core::to_json_text(*result),
              R"([{"contentType":"image/png","etag":"0x1","lastModified":"Tue, 02 Jan 2024 10:00:00 GMT",)"
              R"("name":"u1/a&b.png","size":7,"url":"https://acct.blob.quorvend.test/web-extracts/u1/a%26b.png??sv=1"},)"
              R"({"contentType":"application/octet-stream","etag":"","lastModified":"","name":"","size":5,)"
              R"("url":"https://acct.blob.quorvend.test/web-extracts/??sv=1"}])");
    const auto request = m_server.requests().at(0);
    // The built target is the container path, then "restype=container&comp=list&", then the SAS
    // text verbatim.
    EXPECT_EQ(request.target, "/web-extracts?restype=container&comp=list&?sv=1");
    ASSERT_EQ(request.header_lines.size(), 1u);  // Host only: no header of the command's own
}

// Unlike list_blobs_detailed, fetch_azure_container_files drops the nameless record, and its
// entries carry no etag. list_azure_containers likewise drops the Container that has no Name.
TEST_F(ListingStubTest, PlainAndContainerEntries) {
    m_server.reply({"HTTP/1.1 200 OK", {}, listing(blob_xml("a.png") + "<Blob><Content-Length>5</Content-Length></Blob>")});
    m_server.reply({"HTTP/1.1 200 OK", {},
                    "<EnumerationResults><Containers><Container><Name>images</Name><Properties><Last-Modified>L"
                    "</Last-Modified></Properties></Container><Container><Properties/></Container></Containers>"
                    "<NextMarker/></EnumerationResults>"});
    // Calls run in order, so the first queued reply answers the file listing and the second
    // answers the container listing. That is why requests().at(1) is the account-level request.
    auto files = fetch_azure_container_files(context(), {"acct", "c", "sv=1"});
    auto containers = list_azure_containers(context(), {"acct", "sv=1"});
    ASSERT_TRUE(files.ok()) << files.error().message;
    ASSERT_TRUE(containers.ok()) << containers.error().message;
    EXPECT_EQ(core::to_json_text(*files),
              R"([{"contentType":"application/octet-stream","lastModified":"","name":"a.png","size":7,)"
              R"("url":"https://acct.blob.quorvend.test/c/a.png?sv=1"}])");
    EXPECT_EQ(core::to_json_text(*containers), R"([{"lastModified":"L","name":"images"}])");
    // The account listing has no container path: the target is "/?comp=list&" followed by the SAS.
    EXPECT_EQ(m_server.requests().at(1).target, "/?comp=list&sv=1");
}

// Three pages holding 2, 1 and 0 records are queued. The first NextMarker holds "&amp;", which is
// unescaped to "/acct/c/2&x" and then percent-encoded to %2Facct%2Fc%2F2%26x. Each later request
// starts again from the given list URL, so the second marker replaces the first instead of
// stacking onto it.
TEST_F(ListingStubTest, FollowsTheContinuationMarkerToTheEnd) {
    m_server.reply({"HTTP/1.1 200 OK", {}, listing(blob_xml("1.png") + blob_xml("2.png"), "/acct/c/2&amp;x")});
    m_server.reply({"HTTP/1.1 200 OK", {}, listing(blob_xml("3.png"), "m2")});
    m_server.reply({"HTTP/1.1 200 OK", {}, listing("")});
    const std::string list_url = "https://acct.blob.quorvend.test/c?restype=container&comp=list&maxresults=2&sig=a%2Bb";
    // Pages are fetched from list_url together with its own sig=a%2Bb. The SAS argument "sig=s" is
    // used only for the entry URLs.
    auto result = list_blobs_detailed(context(), {"acct", "c", "sig=s", list_url});
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_EQ(result->size(), 3u);
    EXPECT_EQ((*result)[2]["name"], "3.png");
    EXPECT_EQ((*result)[2]["url"], "https://acct.blob.quorvend.test/c/3.png?sig=s");  // built from the record fields
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/c?restype=container&comp=list&maxresults=2&sig=a%2Bb");
    EXPECT_EQ(requests[1].target, "/c?restype=container&comp=list&maxresults=2&sig=a%2Bb&marker=%2Facct%2Fc%2F2%26x");
    EXPECT_EQ(requests[2].target, "/c?restype=container&comp=list&maxresults=2&sig=a%2Bb&marker=m2");
}

// A 503 on the second page fails the whole call with no partial result. list_blobs_detailed
// reports its fixed text, not the body "busy". In the second half, the second page hands back m1,
// a marker already seen, and fetch_azure_container_files stops with an error instead of asking for
// the same page again.
TEST_F(ListingStubTest, AFailedLaterPageFailsTheWholeListing) {
    m_server.reply({"HTTP/1.1 200 OK", {}, listing(blob_xml("1.png"), "m1")});
    m_server.reply({"HTTP/1.1 503 Service Unavailable", {}, "busy"});
    auto detailed = list_blobs_detailed(context(), {"acct", "c", "s", std::nullopt});
    ASSERT_FALSE(detailed.ok());
    EXPECT_EQ(detailed.error().message, "HTTP 503 Service Unavailable: Failed to list blobs");

    m_server.reply({"HTTP/1.1 200 OK", {}, listing(blob_xml("1.png"), "m1")});
    m_server.reply({"HTTP/1.1 200 OK", {}, listing(blob_xml("2.png"), "m1")});
    auto repeated = fetch_azure_container_files(context(), {"acct", "c", "s"});
    ASSERT_FALSE(repeated.ok());
    EXPECT_EQ(repeated.error().message, "Failed to read response: the listing repeats the continuation marker m1");
}

// The handler answers every request with a fresh marker, so the only way out is the page limit.
// Exactly 1000 requests are made, and the 1000th page's marker becomes the error rather than a
// 1001st request.
TEST_F(ListingStubTest, AnEndlessListingStopsAtItsPageLimit) {
    // Every page hands out a fresh marker: the call ends, with no entries.
    std::atomic<int> pages{0};
    // pages counts the requests the handler has answered. The test reads it after the call to
    // check the limit.
    m_server.on_request([&](const test::StubRequest&) {
        const std::string n = std::to_string(++pages);
        return StubReply{"HTTP/1.1 200 OK", {}, listing(blob_xml(n + ".png"), "m" + n)};
    });
    // list_azure_containers is fed blob listings here, so this test checks only the page limit,
    // not the entries.
    auto result = list_azure_containers(context(), {"acct", "sig=s"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message,
              "Failed to read response: the listing goes on past 1000 pages, the most one call reads");
    EXPECT_EQ(pages.load(), 1000);
}

// Each round queues three replies, one per command. A 404 whose reason phrase is the service's own
// text is reported with the standard phrase "Not Found". list_blobs_detailed uses its fixed text,
// while the other two append the response body.
TEST_F(ListingStubTest, StatusAndSendFailureTexts) {
    const StubReply missing{"HTTP/1.1 404 The specified container does not exist.", {},
                            "<Error><Code>ContainerNotFound</Code></Error>"};
    for (int i = 0; i < 3; ++i)
        m_server.reply(missing);
    auto detailed = list_blobs_detailed(context(), {"acct", "c", "s", std::nullopt});
    auto files = fetch_azure_container_files(context(), {"acct", "c", "s"});
    auto containers = list_azure_containers(context(), {"acct", "s"});
    ASSERT_FALSE(detailed.ok() || files.ok() || containers.ok());
    EXPECT_EQ(detailed.error().message, "HTTP 404 Not Found: Failed to list blobs");
    EXPECT_EQ(files.error().message, "HTTP 404 Not Found: <Error><Code>ContainerNotFound</Code></Error>");
    EXPECT_EQ(containers.error().message, "HTTP 404 Not Found: <Error><Code>ContainerNotFound</Code></Error>");

    // A reply that is not HTTP at all makes the send fail. list_blobs_detailed words this as
    // "Network error: " and the other two as "HTTP request failed: ", so only the prefix is
    // pinned.
    for (int i = 0; i < 3; ++i)
        m_server.reply(StubReply::raw_bytes("garbage\r\n\r\n"));
    detailed = list_blobs_detailed(context(), {"acct", "c", "s", std::nullopt});
    files = fetch_azure_container_files(context(), {"acct", "c", "s"});
    containers = list_azure_containers(context(), {"acct", "s"});
    ASSERT_FALSE(detailed.ok() || files.ok() || containers.ok());
    EXPECT_EQ(detailed.error().message.rfind("Network error: ", 0), 0u) << detailed.error().message;
    EXPECT_EQ(files.error().message.rfind("HTTP request failed: ", 0), 0u) << files.error().message;
    EXPECT_EQ(containers.error().message.rfind("HTTP request failed: ", 0), 0u) << containers.error().message;

    // Content-Length promises 50 bytes but only six arrive, so all three calls fail while reading
    // the body and share the same prefix.
    for (int i = 0; i < 3; ++i)
        m_server.reply(StubReply::raw_bytes("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n<Blob>"));
    detailed = list_blobs_detailed(context(), {"acct", "c", "s", std::nullopt});
    files = fetch_azure_container_files(context(), {"acct", "c", "s"});
    containers = list_azure_containers(context(), {"acct", "s"});
    ASSERT_FALSE(detailed.ok() || files.ok() || containers.ok());
    for (const auto* failure : {&detailed.error(), &files.error(), &containers.error()})
        EXPECT_EQ(failure->message.rfind("Failed to read response: ", 0), 0u) << failure->message;
}

// Every case is refused before anything is sent. An empty list URL is present but unparsable,
// which differs from nullopt. A foreign host or plain http fails the domain or scheme check. With
// no list URL, the account "evil.example/" makes evil.example the built URL's host, so built URLs
// are checked as well.
TEST_F(ListingStubTest, ListUrlAndBuiltUrlsPassTheGuard) {
    const struct {
        std::optional<std::string> list_url;
        const char* account;
        const char* error;
    } cases[] = {
        {"", "acct", "Invalid URL format"},
        {"https://evil.example/c?comp=list", "acct", "URL domain not allowed: evil.example"},
        {"http://acct.blob.quorvend.test/c", "acct", "URL must use HTTPS"},
        {std::nullopt, "evil.example/", "URL domain not allowed: evil.example"},
    };
    for (const auto& c : cases) {
        auto result = list_blobs_detailed(context(), {c.account, "c", "s", c.list_url});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.error);
    }
    // A '?' or '#' in the account ends the host in the same way for the other two commands.
    auto files = fetch_azure_container_files(context(), {"evil.example?", "c", "s"});
    auto containers = list_azure_containers(context(), {"evil.example#", "s"});
    ASSERT_FALSE(files.ok() || containers.ok());
    EXPECT_EQ(files.error().message, "URL domain not allowed: evil.example");
    EXPECT_EQ(containers.error().message, "URL domain not allowed: evil.example");
    // No connection was opened, which shows each check runs before any request.
    EXPECT_EQ(m_server.connections(), 0u);
}

// A 200 HTML page and a 204 with no body contain no Blob or Container blocks. Both count as
// successful empty listings, whatever the Content-Type.
TEST_F(ListingStubTest, AnswersWithoutBlocksAreEmpty) {
    m_server.reply({"HTTP/1.1 200 OK", {"Content-Type: text/html"}, "<html>Not a listing</html>"});
    m_server.reply({"HTTP/1.1 204 No Content", {}, ""});
    auto html = list_blobs_detailed(context(), {"acct", "c", "s", std::nullopt});
    auto empty = list_azure_containers(context(), {"acct", "s"});
    ASSERT_TRUE(html.ok() && empty.ok());
    EXPECT_EQ(core::to_json_text(*html), "[]");
    EXPECT_EQ(core::to_json_text(*empty), "[]");
}

// A real service: names that need escaping and listings longer than a page.
class ListingAzuriteTest : public test::AzuriteStorageTest {
protected:
    // Seeds the container with five blobs of 5 bytes each, all typed image/png, even e.json. The
    // '&' and escape sequence in the names exercise escaping in both directions.
    void SetUp() override {
        ASSERT_EQ(m_seed.create_container(m_container, m_sas), 201);
        for (const auto* name : {"a&b.png", "dir/c%3Cd.png", "e.json", "f.png", "g.png"})
            ASSERT_EQ(m_seed.put_blob(m_container, name, "12345", m_sas, "image/png"), 201) << name;
    }
    // Collects names in listing order, so comparing with m_expected also checks the order.
    static std::vector<std::string> names(const core::Json& entries) {
        std::vector<std::string> out;
        for (const auto& entry : entries)
            out.push_back(entry["name"].get<std::string>());
        return out;
    }
    // These are the names in the order the service lists them. "dir/c%3Cd.png" comes back as
    // "dir/c<d.png", so the %3C sent at seeding reaches the service as an escape.
    const std::vector<std::string> m_expected{"a&b.png", "dir/c<d.png", "e.json", "f.png", "g.png"};
};

// The page size rides in the SAS text, so every page the call builds carries maxresults=2 and the
// five blobs take three pages. Complete, ordered names show that every continuation was followed.
TEST_F(ListingAzuriteTest, DetailedListingIsCompleteAndUnescaped) {
    // Two entries per page: the SAS text carries the page size.
    auto result = list_blobs_detailed(m_context.get(), {test::kAzuriteAccount, m_container, m_sas + "&maxresults=2", std::nullopt});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(names(*result), m_expected);
    const auto& first = (*result)[0];
    // A size of 5 is the length of the seeded "12345".
    EXPECT_EQ(first["size"], 5);
    EXPECT_EQ(first["contentType"], "image/png");
    EXPECT_FALSE(first["etag"].get<std::string>().empty());
    EXPECT_FALSE(first["lastModified"].get<std::string>().empty());
    // The entry's URL names it percent-encoded.
    EXPECT_EQ(first["url"], "https://devstoreaccount1.blob.quorvend.test/" + m_container + "/a%26b.png?" + m_sas + "&maxresults=2");

    // Given a list URL with maxresults=3 instead, the same five names come back over two pages.
    const std::string list_url = "https://devstoreaccount1.blob.quorvend.test/" + m_container +
                                 "?restype=container&comp=list&maxresults=3&" + m_sas;
    auto by_url = list_blobs_detailed(m_context.get(), {test::kAzuriteAccount, m_container, m_sas, list_url});
    ASSERT_TRUE(by_url.ok()) << by_url.error().message;
    EXPECT_EQ(names(*by_url), m_expected);
}

TEST_F(ListingAzuriteTest, PlainAndContainerListingsAreComplete) {
    // One blob per page drives the plain listing through five continuations.
    auto files = fetch_azure_container_files(m_context.get(), {test::kAzuriteAccount, m_container, m_sas + "&maxresults=1"});
    ASSERT_TRUE(files.ok()) << files.error().message;
    EXPECT_EQ(names(*files), m_expected);
    // Plain entries carry no etag field, unlike detailed ones.
    EXPECT_FALSE((*files)[0].contains("etag"));

    std::vector<std::string> created;
    for (int i = 0; i < 3; ++i) {
        created.push_back(m_container + "-" + std::to_string(i));
        ASSERT_EQ(m_seed.create_container(created.back(), m_sas), 201);
    }
    // Other containers may exist in the account, so the check is membership in a set. Equal set
    // and list sizes mean no name came back twice.
    auto containers = list_azure_containers(m_context.get(), {test::kAzuriteAccount, m_sas + "&maxresults=2"});
    ASSERT_TRUE(containers.ok()) << containers.error().message;
    std::set<std::string> listed;
    for (const auto& entry : *containers)
        listed.insert(entry["name"].get<std::string>());
    EXPECT_EQ(listed.size(), containers->size());  // no page twice
    for (const auto& name : created)
        EXPECT_TRUE(listed.count(name)) << name;
    EXPECT_TRUE(listed.count(m_container));
}

TEST_F(ListingAzuriteTest, EmptyMissingAndForbidden) {
    const std::string empty = m_container + "-empty";
    ASSERT_EQ(m_seed.create_container(empty, m_sas), 201);
    // An existing but empty container lists as [] rather than failing.
    auto none = list_blobs_detailed(m_context.get(), {test::kAzuriteAccount, empty, m_sas, std::nullopt});
    ASSERT_TRUE(none.ok()) << none.error().message;
    EXPECT_EQ(core::to_json_text(*none), "[]");

    auto missing = list_blobs_detailed(m_context.get(), {test::kAzuriteAccount, m_container + "-none", m_sas, std::nullopt});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "HTTP 404 Not Found: Failed to list blobs");
    // For a missing container, fetch_azure_container_files carries the service body with
    // ContainerNotFound, while list_blobs_detailed gives only its fixed text.
    auto missing_files = fetch_azure_container_files(m_context.get(), {test::kAzuriteAccount, m_container + "-none", m_sas});
    ASSERT_FALSE(missing_files.ok());
    EXPECT_NE(missing_files.error().message.find("ContainerNotFound"), std::string::npos) << missing_files.error().message;

    // Azurite refuses an account SAS built from these arguments. Only the 403 prefix is pinned,
    // because the rest is the service's body.
    auto forbidden = list_azure_containers(m_context.get(), {test::kAzuriteAccount, test::account_sas("rwdlacup", false)});
    ASSERT_FALSE(forbidden.ok());
    EXPECT_EQ(forbidden.error().message.rfind("HTTP 403 Forbidden: ", 0), 0u) << forbidden.error().message;
}

}  // namespace
}  // namespace qv::storage
