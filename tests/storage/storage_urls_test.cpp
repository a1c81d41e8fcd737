// The six URL forms and the SAS rule: names percent-encoded segment by
// segment, everything else joined as given, nothing dropped.
#include <gtest/gtest.h>

#include "storage/sas_rules.h"
#include "storage/storage_urls.h"

namespace qv::storage {
namespace {

// Every URL form below is built on this one domain; the folder form instead takes a complete URL.
constexpr std::string_view kDomain = "blob.core.windows.net";

// encode_name keeps letters, digits, '-', '_', '.', '~' and '/'. Every other byte, including each
// byte of a multi-byte UTF-8 character, becomes '%' plus two uppercase hex digits. '%' itself is
// encoded, so "50%" cannot be read later as an escape.
TEST(StorageUrls, NamesArePercentEncodedKeepingSlashes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain-name_1.png", "plain-name_1.png"},
        {"dir/sub/x.png", "dir/sub/x.png"},
        {"a#x", "a%23x"},
        {"q?x=1&y", "q%3Fx%3D1%26y"},
        {"50%", "50%25"},
        {"a b", "a%20b"},
        {"~tilde", "~tilde"},
        {"\xC3\xBC\xE2\x82\xAC", "%C3%BC%E2%82%AC"},
        {"\\back", "%5Cback"},
        {"+,;=@:", "%2B%2C%3B%3D%40%3A"},
    };
    for (const auto& [name, encoded] : cases)
        EXPECT_EQ(encode_name(name), encoded) << name;
    // Both the container and the blob name are encoded, each segment on its own, and the SAS
    // follows '?' as given.
    EXPECT_EQ(blob_url(kDomain, {"acct", "my container", "a b/c#d.png"}, "sv=1&sig=x"),
              "https://acct.blob.core.windows.net/my%20container/a%20b/c%23d.png?sv=1&sig=x");
    EXPECT_EQ(unsigned_blob_url(kDomain, {"acct", "c", "b#x"}), "https://acct.blob.core.windows.net/c/b%23x");
    // The container form puts restype=container first, then '&' and the SAS; the listing form adds
    // comp=list between them.
    EXPECT_EQ(container_url(kDomain, "acct", "c?x", "sv=1"),
              "https://acct.blob.core.windows.net/c%3Fx?restype=container&sv=1");
    EXPECT_EQ(container_listing_url(kDomain, "acct", "c#", "sv=1"),
              "https://acct.blob.core.windows.net/c%23?restype=container&comp=list&sv=1");
    // The folder URL and the SAS go in as given; the file name is encoded.
    EXPECT_EQ(folder_blob_url("https://acct.blob.core.windows.net/c/u%20x", "a b.png", "sv=1&sig=%2B"),
              "https://acct.blob.core.windows.net/c/u%20x/a%20b.png?sv=1&sig=%2B");
    // The account is the host, never encoded: the URL guard judges it.
    EXPECT_EQ(blob_url(kDomain, {"evil.example/x", "c", "b"}, ""), "https://evil.example/x.blob.core.windows.net/c/b?");
}

TEST(StorageUrls, FormsJoinValuesAsGiven) {
    // For names with no special characters, each form is the plain join of the parts given.
    EXPECT_EQ(blob_url(kDomain, {"acct", "images", "a/c.png"}, "sv=1&sig=x"),
              "https://acct.blob.core.windows.net/images/a/c.png?sv=1&sig=x");
    EXPECT_EQ(unsigned_blob_url(kDomain, {"acct", "images", "x.png"}), "https://acct.blob.core.windows.net/images/x.png");
    EXPECT_EQ(container_url(kDomain, "acct", "images", "sv=1"),
              "https://acct.blob.core.windows.net/images?restype=container&sv=1");
    EXPECT_EQ(container_listing_url(kDomain, "acct", "images", "sv=1"),
              "https://acct.blob.core.windows.net/images?restype=container&comp=list&sv=1");
    // The account listing has the root path "/" and no container.
    EXPECT_EQ(account_listing_url(kDomain, "acct", "sv=1"), "https://acct.blob.core.windows.net/?comp=list&sv=1");
    EXPECT_EQ(folder_blob_url("https://acct.blob.core.windows.net/web-extracts/user", "a.png", "sv=1"),
              "https://acct.blob.core.windows.net/web-extracts/user/a.png?sv=1");
}

// Empty parts are never dropped. The separator before the SAS stays even when the SAS is empty,
// and an empty account leaves the host starting with '.'.
TEST(StorageUrls, EmptyValuesAndTrailingSlashes) {
    EXPECT_EQ(blob_url(kDomain, {"acct", "c", ""}, ""), "https://acct.blob.core.windows.net/c/?");
    EXPECT_EQ(container_url(kDomain, "", "c", ""), "https://.blob.core.windows.net/c?restype=container&");
    EXPECT_EQ(container_listing_url(kDomain, "a", "c", ""),
              "https://a.blob.core.windows.net/c?restype=container&comp=list&");
    EXPECT_EQ(account_listing_url(kDomain, "a", ""), "https://a.blob.core.windows.net/?comp=list&");
    // A trailing slash on the folder URL is kept, which gives "//" before the file name.
    EXPECT_EQ(folder_blob_url("https://a.blob.core.windows.net/c/", "x.png", "s"),
              "https://a.blob.core.windows.net/c//x.png?s");
}

// At most one leading '?' is removed; a second one, or one anywhere else, stays.
TEST(SasRule, DropsOneLeadingQuestionMark) {
    EXPECT_EQ(strip_one_question_mark("?sv=1"), "sv=1");
    EXPECT_EQ(strip_one_question_mark("sv=1"), "sv=1");
    EXPECT_EQ(strip_one_question_mark("??sv=1"), "?sv=1");
    EXPECT_EQ(strip_one_question_mark("?"), "");
    EXPECT_EQ(strip_one_question_mark(""), "");
    EXPECT_EQ(strip_one_question_mark("sv=1?"), "sv=1?");
}

TEST(SasRule, UnchangedTokensDoubleTheSeparator) {
    EXPECT_EQ(blob_url(kDomain, {"a", "c", "b"}, "?sv=1"), "https://a.blob.core.windows.net/c/b??sv=1");
    EXPECT_EQ(container_url(kDomain, "a", "c", "?sv=1"), "https://a.blob.core.windows.net/c?restype=container&?sv=1");
}

}  // namespace
}  // namespace qv::storage
