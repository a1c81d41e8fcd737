// The listing XML reader: blocks, fields, defaults, the size rule,
// unescaping and the continuation marker.
#include <gtest/gtest.h>

#include "storage/listing_parser.h"

namespace qv::storage {
namespace {

// The expected values show that extraction takes the first element whose open tag is exactly
// "<Tag>" and whose content stays on one line. An open tag with attributes or a self-closing tag
// gives no value. A match that would cross a line feed is passed over in favour of a later
// one-line element, which is why the input with "a\nb" followed by "c" yields "c".
TEST(ExtractXmlValue, FirstElementOnOneLine) {
    EXPECT_EQ(extract_xml_value("<a><Name>x</Name><Name>y</Name></a>", "Name"), "x");
    // An empty element pair gives an empty string, which stays distinct from std::nullopt for an
    // absent element.
    EXPECT_EQ(extract_xml_value("<Etag></Etag>", "Etag"), "");
    EXPECT_EQ(extract_xml_value("<Name attr=\"1\">x</Name>", "Name"), std::nullopt);
    EXPECT_EQ(extract_xml_value("<Name>a\nb</Name>", "Name"), std::nullopt);
    EXPECT_EQ(extract_xml_value("<Name>a\nb</Name><Name>c</Name>", "Name"), "c");
    EXPECT_EQ(extract_xml_value("<Name/>", "Name"), std::nullopt);
    EXPECT_EQ(extract_xml_value("<Name>x</Name>", "("), std::nullopt);  // a pattern that does not compile
}

// Named entities and decimal or lowercase-x hex references decode to UTF-8: code point 233 becomes
// two bytes and 0x1F600 four. An uppercase "&#X" stays literal. Decoding runs once, so "&amp;amp;"
// leaves "&amp;". References to NUL, a surrogate, a point above U+10FFFF, empty references,
// unknown names and bare ampersands all pass through unchanged.
TEST(XmlUnescape, DecodesEntitiesAndCharacterReferences) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a&amp;b.png", "a&b.png"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#65;&#x42;&#X43;", "AB&#X43;"},
        {"&#233;&#x1F600;", "\xC3\xA9\xF0\x9F\x98\x80"},
        {"&amp;amp;", "&amp;"},
        {"a & b", "a & b"},
        {"&unknown;", "&unknown;"},
        {"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"},
        {"&#;&#x;", "&#;&#x;"},
        {"trailing &", "trailing &"},
        {"", ""},
    };
    // Streaming the input onto the expectation names the failing case in the output.
    for (const auto& c : cases)
        EXPECT_EQ(xml_unescape(c.in), c.out) << c.in;
}

// The size rule takes ASCII digits with at most one leading plus, and leading zeros are allowed.
// Any other form yields 0 rather than an error: whitespace, a minus, a second plus, a point,
// non-ASCII digits, or a value above 18446744073709551615. So a result of 0 cannot tell a real
// zero from a rejected value.
TEST(SizeRule, UnsignedDecimalOrZero) {
    const struct {
        const char* in;
        std::uint64_t out;
    } cases[] = {
        {"42", 42},
        {"+42", 42},
        {"0042", 42},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"99999999999999999999", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"-1", 0},
        {"++1", 0},
        {" 42", 0},
        {"42 ", 0},
        {"4.2", 0},
        {"\xD9\xA4\xD9\xA2", 0},  // Arabic-Indic "42"
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_unsigned_decimal(c.in), c.out) << c.in;
}

// The first blob sits on one line with every field. The second is split by line feeds between
// tags, has "+42" as its length and has empty elements. The body ends with a self-closing
// NextMarker. Line feeds between elements do no harm because each field's own content stays on one
// line.
constexpr const char* kTwoBlobs =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><EnumerationResults><Blobs>"
    "<Blob><Name>b&amp;1.png</Name><Properties><Last-Modified>Mon, 01 Jan 2024 00:00:00 GMT</Last-Modified>"
    "<Etag>0x1</Etag><Content-Length>10</Content-Length><Content-Type>image/png</Content-Type></Properties></Blob>\n"
    "<Blob>\n<Name>a.json</Name>\n<Properties><Content-Length>+42</Content-Length><Content-Type></Content-Type>"
    "<Etag></Etag></Properties>\n</Blob>"
    "</Blobs><NextMarker /></EnumerationResults>";

TEST(DetailedBlobListing, EntriesInOrderWithUnescapedValues) {
    auto page = parse_detailed_blob_listing(kTwoBlobs);
    ASSERT_TRUE(page.ok()) << page.error().message;
    ASSERT_EQ(page->entries.size(), 2u);
    EXPECT_EQ(page->entries[0].name, "b&1.png");
    EXPECT_EQ(page->entries[0].size, 10u);
    EXPECT_EQ(page->entries[0].content_type, "image/png");
    EXPECT_EQ(page->entries[0].last_modified, "Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(page->entries[0].etag, "0x1");
    EXPECT_EQ(page->entries[1].name, "a.json");
    EXPECT_EQ(page->entries[1].size, 42u);          // "+42" by the size rule
    EXPECT_EQ(page->entries[1].content_type, "");  // an empty element is a value
    EXPECT_EQ(page->entries[1].etag, "");
    EXPECT_EQ(page->entries[1].last_modified, "");
    EXPECT_EQ(page->next_marker, "");  // the self-closing marker: complete
}

// The detailed reading keeps a block that has no Name, giving an empty name. A self-closing
// Content-Type counts as absent, so the default type applies, unlike the empty element pair in the
// previous test.
TEST(DetailedBlobListing, BlockWithoutNameStillGivesAnEntry) {
    auto page = parse_detailed_blob_listing("<Blob><Content-Length>5</Content-Length><Content-Type/></Blob>");
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->entries.size(), 1u);
    EXPECT_EQ(page->entries[0].name, "");
    EXPECT_EQ(page->entries[0].size, 5u);
    EXPECT_EQ(page->entries[0].content_type, "application/octet-stream");
}

// Each field is sought only within its own block's text, so the first block, which lacks an Etag,
// must not take the "e2" of the next one.
TEST(DetailedBlobListing, FieldsStayInsideTheirBlock) {
    auto page = parse_detailed_blob_listing(
        "<Blob><Name>first</Name></Blob><Blob><Name>second</Name><Etag>e2</Etag></Blob>");
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->entries.size(), 2u);
    EXPECT_EQ(page->entries[0].etag, "");
    EXPECT_EQ(page->entries[1].etag, "e2");
}

// Of six blocks only four become entries. The block with no Name element and the one whose Name
// spans a line feed are dropped, while an empty Name element still makes an entry. Sizes come only
// from a Content-Length that matches the digits pattern, and 2^64 in the last block overflows to
// 0.
TEST(PlainBlobListing, NeedsANameAndDigitsForTheSize) {
    auto page = parse_plain_blob_listing(
        "<Blob><Content-Length>5</Content-Length></Blob>"
        "<Blob><Name></Name><Content-Length>+42</Content-Length></Blob>"
        "<Blob><Name>x&lt;y</Name><Content-Length>18446744073709551615</Content-Length><Etag>e</Etag></Blob>"
        "<Blob><Name>arabic</Name><Content-Length>\xD9\xA4\xD9\xA2</Content-Length></Blob>"
        "<Blob><Name>line\nfeed</Name></Blob>"
        "<Blob><Name>big</Name><Content-Length>18446744073709551616</Content-Length></Blob>");
    ASSERT_TRUE(page.ok()) << page.error().message;
    ASSERT_EQ(page->entries.size(), 4u);
    EXPECT_EQ(page->entries[0].name, "");
    EXPECT_EQ(page->entries[0].size, 0u);  // "+" does not match the digits pattern
    EXPECT_EQ(page->entries[0].content_type, "application/octet-stream");
    EXPECT_EQ(page->entries[1].name, "x<y");
    EXPECT_EQ(page->entries[1].size, 18446744073709551615ull);
    EXPECT_EQ(page->entries[2].name, "arabic");
    EXPECT_EQ(page->entries[2].size, 0u);  // Unicode digits match, the size rule reads ASCII only
    EXPECT_EQ(page->entries[3].name, "big");
    EXPECT_EQ(page->entries[3].size, 0u);
}

// The container without a Name is dropped. The marker after the blocks is unescaped like the field
// values.
TEST(ContainerListing, NamedBlocksOnly) {
    auto page = parse_container_listing(
        "<Containers><Container><Name>images</Name><Properties><Last-Modified>L</Last-Modified></Properties>"
        "</Container><Container><Properties/></Container><Container><Name>a&amp;b</Name></Container></Containers>"
        "<NextMarker>next&amp;one</NextMarker>");
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->entries.size(), 2u);
    EXPECT_EQ(page->entries[0].name, "images");
    EXPECT_EQ(page->entries[0].last_modified, "L");
    EXPECT_EQ(page->entries[1].name, "a&b");
    EXPECT_EQ(page->entries[1].last_modified, "");
    EXPECT_EQ(page->next_marker, "next&one");
}

TEST(ContinuationMarker, OnlyAfterTheLastBlock) {
    // A marker written inside an entry (where a real answer never puts one)
    // does not count; the one after the entries does.
    auto page = parse_detailed_blob_listing(
        "<Blob><Name>a</Name><NextMarker>inside</NextMarker></Blob><NextMarker>/c/after</NextMarker>");
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->next_marker, "/c/after");
    // "<Blobs />" holds no block, so the whole body is the text searched for the marker.
    auto empty = parse_plain_blob_listing("<EnumerationResults><Blobs /><NextMarker>m</NextMarker>");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_EQ(empty->next_marker, "m");
}

// An empty body, an HTML page and an unclosed Blob all still parse successfully, with no entries.
// A block counts only once its closing tag is found.
TEST(Listings, AnswersThatAreNoListingGiveNoEntries) {
    for (const char* body : {"", "<html><body>Not a listing</body></html>", "<Blob>unterminated"}) {
        auto blobs = parse_detailed_blob_listing(body);
        auto containers = parse_container_listing(body);
        ASSERT_TRUE(blobs.ok() && containers.ok());
        EXPECT_TRUE(blobs->entries.empty()) << body;
        EXPECT_TRUE(containers->entries.empty()) << body;
    }
}

// About 2.1 million bytes of twenty thousand blocks, checked for the full count and for the last
// block's name to show the reading reaches the end of the body.
TEST(Listings, LargeBodyInOnePass) {
    std::string body = "<EnumerationResults><Blobs>";
    for (int i = 0; i < 20000; ++i)
        body += "<Blob><Name>folder/file-" + std::to_string(i) +
                ".png</Name><Properties><Content-Length>123</Content-Length></Properties></Blob>";
    body += "</Blobs><NextMarker/></EnumerationResults>";
    auto page = parse_detailed_blob_listing(body);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->entries.size(), 20000u);
    EXPECT_EQ(page->entries.back().name, "folder/file-19999.png");
}

}  // namespace
}  // namespace qv::storage
