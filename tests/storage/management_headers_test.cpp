// BlobMetadata and ContainerProperties from response headers: printable
// ASCII only, first of several, case-insensitive names, the size rule.
#include <gtest/gtest.h>

#include "storage/management.h"

namespace qv::storage {
namespace {

// Builds a 200 response carrying only the given headers and an empty body, which is all the two
// parsers read here.
http::Response with_headers(std::vector<http::Header> headers) { return http::Response{200, std::move(headers), {}}; }

// Each known header fills its key, and Content-Length becomes a number. The ETag keeps its quotes,
// and the JSON text lists the keys alphabetically.
TEST(BlobMetadataHeaders, KeysSortedAndFilled) {
    const auto metadata = blob_metadata_from_headers(with_headers({{"Content-Type", "image/png"},
                                                                   {"Content-Length", "42"},
                                                                   {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"},
                                                                   {"ETag", "\"0x8D\""},
                                                                   {"x-ms-blob-type", "BlockBlob"}}));
    EXPECT_EQ(core::to_json_text(metadata),
              R"({"blobType":"BlockBlob","contentLength":42,"contentType":"image/png","etag":"\"0x8D\"",)"
              R"("lastModified":"Mon, 01 Jan 2024 00:00:00 GMT"})");
}

// With no headers, every string key is empty and contentLength is 0, so absent headers never make
// the parse fail.
TEST(BlobMetadataHeaders, AbsentHeadersGiveEmptyValues) {
    EXPECT_EQ(core::to_json_text(blob_metadata_from_headers(with_headers({}))),
              R"({"blobType":"","contentLength":0,"contentType":"","etag":"","lastModified":""})");
    EXPECT_EQ(core::to_json_text(container_properties_from_headers(with_headers({}))),
              R"({"etag":"","lastModified":"","leaseState":"","leaseStatus":""})");
}

// Only an unsigned decimal is taken, with an optional leading '+' and leading zeros allowed, up to
// 18446744073709551615. A trailing space, a '-', a decimal point, a lone '+', one past the maximum
// or an empty value all give 0. The lowercase header name still matches.
TEST(BlobMetadataHeaders, ContentLengthByTheSizeRule) {
    const struct {
        const char* value;
        std::uint64_t length;
    } cases[] = {{"42", 42},  {"+42", 42}, {"0042", 42}, {"18446744073709551615", 18446744073709551615ull},
                 {"42 ", 0},  {"-1", 0},   {"4.2", 0},   {"+", 0},
                 {"18446744073709551616", 0}, {"", 0}};
    for (const auto& c : cases) {
        const auto metadata = blob_metadata_from_headers(with_headers({{"content-length", c.value}}));
        EXPECT_EQ(metadata["contentLength"].get<std::uint64_t>(), c.length) << c.value;
    }
}

// A value containing a byte outside ASCII, or the byte 0x7F, empties just its own key. A tab is
// kept, and the other keys are unaffected.
TEST(BlobMetadataHeaders, NonAsciiValueEmptiesOnlyItsKey) {
    const auto metadata = blob_metadata_from_headers(
        with_headers({{"content-type", "image/p\xC3\xA4ng"}, {"etag", "tab\there"}, {"x-ms-blob-type", "Block\x7F"}}));
    EXPECT_EQ(metadata["contentType"], "");
    EXPECT_EQ(metadata["etag"], "tab\there");
    EXPECT_EQ(metadata["blobType"], "");
}

// When the same header appears twice in different case, the first one counts. Upper- and lowercase
// names fill their keys alike.
TEST(ContainerPropertiesHeaders, FirstOfSeveralCountsWhateverTheCase) {
    const auto properties = container_properties_from_headers(with_headers({{"X-MS-LEASE-STATE", "available"},
                                                                            {"x-ms-lease-state", "leased"},
                                                                            {"x-ms-lease-status", "unlocked"},
                                                                            {"ETAG", "\"e\""},
                                                                            {"last-modified", "L"}}));
    EXPECT_EQ(core::to_json_text(properties),
              R"({"etag":"\"e\"","lastModified":"L","leaseState":"available","leaseStatus":"unlocked"})");
}

}  // namespace
}  // namespace qv::storage
