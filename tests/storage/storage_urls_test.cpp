// The six URL forms and the SAS rule: plain joining, nothing encoded or
// dropped.
#include <gtest/gtest.h>

#include "storage/sas_rules.h"
#include "storage/storage_urls.h"

namespace qv::storage {
namespace {

constexpr std::string_view kDomain = "blob.core.windows.net";

TEST(StorageUrls, FormsJoinValuesAsGiven) {
    EXPECT_EQ(blob_url(kDomain, {"acct", "images", "a b/c#d.png"}, "sv=1&sig=x"),
              "https://acct.blob.core.windows.net/images/a b/c#d.png?sv=1&sig=x");
    EXPECT_EQ(unsigned_blob_url(kDomain, {"acct", "images", "x.png"}), "https://acct.blob.core.windows.net/images/x.png");
    EXPECT_EQ(container_url(kDomain, "acct", "images", "sv=1"),
              "https://acct.blob.core.windows.net/images?restype=container&sv=1");
    EXPECT_EQ(container_listing_url(kDomain, "acct", "images", "sv=1"),
              "https://acct.blob.core.windows.net/images?restype=container&comp=list&sv=1");
    EXPECT_EQ(account_listing_url(kDomain, "acct", "sv=1"), "https://acct.blob.core.windows.net/?comp=list&sv=1");
    EXPECT_EQ(folder_blob_url("https://acct.blob.core.windows.net/web-extracts/user", "a.png", "sv=1"),
              "https://acct.blob.core.windows.net/web-extracts/user/a.png?sv=1");
}

TEST(StorageUrls, EmptyValuesAndTrailingSlashes) {
    EXPECT_EQ(blob_url(kDomain, {"acct", "c", ""}, ""), "https://acct.blob.core.windows.net/c/?");
    EXPECT_EQ(container_url(kDomain, "", "c", ""), "https://.blob.core.windows.net/c?restype=container&");
    EXPECT_EQ(container_listing_url(kDomain, "a", "c", ""),
              "https://a.blob.core.windows.net/c?restype=container&comp=list&");
    EXPECT_EQ(account_listing_url(kDomain, "a", ""), "https://a.blob.core.windows.net/?comp=list&");
    EXPECT_EQ(folder_blob_url("https://a.blob.core.windows.net/c/", "x.png", "s"),
              "https://a.blob.core.windows.net/c//x.png?s");
}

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
