#pragma once

// Reads the storage service's listing XML by a literal scan of the text, not
// with an XML reader: each stretch from "<Blob>" to the next "</Blob>" (or
// "<Container>" ... "</Container>") is one entry, and each field is the text
// of the first element of its name inside that stretch whose closing tag
// follows on the same line. Tags count only as written: an element with
// attributes, blanks or in self-closing form is absent. Values are
// XML-unescaped ("a&amp;b.png" is the blob "a&b.png"), and the continuation
// marker after the last entry is reported so a listing can be completed.
// The text is the decoded body (valid UTF-8); one pass over it, without
// regular expressions but for the rare non-ASCII size of the plain listing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qv::storage {

// The value of the first element "<tag>...</tag>" in `text` (one line,
// taken verbatim), or nothing. The tag is matched literally.
std::optional<std::string> extract_xml_value(std::string_view text, std::string_view tag);

// Decodes the five predefined entities and numeric character references;
// anything else (an unknown or malformed reference) stays as written.
std::string xml_unescape(std::string_view text);

// An unsigned 64-bit decimal: at most one leading "+", then ASCII digits
// only. Anything else, or a value above 2^64-1, reads as 0.
std::uint64_t parse_unsigned_decimal(std::string_view text);

struct BlobListingEntry {
    std::string name;
    std::uint64_t size = 0;
    std::string content_type;
    std::string last_modified;
    std::string etag;
};

struct ContainerListingEntry {
    std::string name;
    std::string last_modified;
};

template <typename Entry>
struct ListingPage {
    std::vector<Entry> entries;
    // The service's NextMarker after the last entry; empty when the listing
    // is complete.
    std::string next_marker;
};

// The detailed blob listing: every Blob block gives an entry (one without a
// Name element gets an empty name); Content-Length is read by the size rule
// whatever stands between its tags. Never fails.
Result<ListingPage<BlobListingEntry>> parse_detailed_blob_listing(std::string_view body);

// The plain listing's digit class, a constant pattern (storage/constant_pattern.h),
// and the failure it would stop the process with did it not compile.
inline constexpr std::string_view kSizeDigitsPattern = "\\p{Nd}+";
inline constexpr std::string_view kSizeDigitsFailure = "Size regex error";

// The plain blob listing: a block without a Name element gives no entry, and
// Content-Length counts only when it is made of (Unicode) decimal digits.
// The etag is not read. Never fails.
Result<ListingPage<BlobListingEntry>> parse_plain_blob_listing(std::string_view body);

// The account's container listing: a block without a Name gives no entry.
// Never fails.
Result<ListingPage<ContainerListingEntry>> parse_container_listing(std::string_view body);

}  // namespace qv::storage
