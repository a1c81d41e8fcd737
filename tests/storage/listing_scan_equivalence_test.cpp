// The listing scan gives what the regular-expression reading it replaced
// gave: the reference below is that reading (RE2, one pattern per block and
// field), run beside the scan on odd listings, on random tag soup and on a
// large generated listing.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "storage/listing_parser.h"
#include "storage/storage_urls.h"

namespace qv::storage {
namespace {

namespace reference {

// RE2's defaults: case-sensitive, "." stops at a line feed, leftmost-first
// with lazy quantifiers; "\p{Nd}" is the Unicode digit class.
std::optional<std::string> first_group(const RE2& pattern, std::string_view text) {
    // PartialMatch searches anywhere in the text and fills the first capture group of the leftmost
    // match. No match gives std::nullopt, while an empty capture gives an empty string.
    re2::StringPiece group;
    if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &group))
        return std::nullopt;
    return std::string(group.data(), group.size());
}

// Only a found value is unescaped, so an absent field stays std::nullopt and the caller's value_or
// default applies.
std::optional<std::string> first_value(const RE2& pattern, std::string_view text) {
    auto value = first_group(pattern, text);
    if (value)
        *value = xml_unescape(*value);
    return value;
}

// The block texts in body order, and the text after the end of the last matched block, or the
// whole body when none matched, which is where the continuation marker is sought.
struct Blocks {
    std::vector<std::string_view> blocks;
    std::string_view rest;
};

// Each search restarts at the end of the previous match, so blocks never overlap, and the lazy
// "[\s\S]*?" ends a block at its first close tag even across line feeds. The pattern needs both
// tags, so a match is never empty and the position always advances. For
// "<Blob>x</Blob><NextMarker>m</NextMarker>" the rest is "<NextMarker>m</NextMarker>". An
// unterminated trailing block is left in the rest.
Blocks find_blocks(const RE2& block, std::string_view body) {
    Blocks out;
    const re2::StringPiece text(body.data(), body.size());
    std::size_t position = 0;
    re2::StringPiece match;
    while (position <= body.size() && block.Match(text, position, body.size(), RE2::UNANCHORED, &match, 1)) {
        out.blocks.emplace_back(match.data(), match.size());
        position = static_cast<std::size_t>(match.data() - body.data()) + match.size();
    }
    out.rest = body.substr(std::min(position, body.size()));
    return out;
}

// Only the rest after the last block is searched, so a marker written inside an entry is ignored.
// The first marker in the rest counts, and no marker gives "".
std::string next_marker(std::string_view rest) {
    static const RE2 marker("<NextMarker>(.*?)</NextMarker>");
    return first_value(marker, rest).value_or("");
}

// Every block becomes an entry. Absent fields become empty, except the content type, which takes
// DEFAULT_BLOB_CONTENT_TYPE. The length text is unescaped before the size rule reads it.
ListingPage<BlobListingEntry> detailed(std::string_view body) {
    // The patterns are static and compile once. Because "." stops at a line feed, a field whose
    // content spans lines fails at that position, and the search moves on to a later element of
    // the same tag.
    static const RE2 block("<Blob>[\\s\\S]*?</Blob>"), name("<Name>(.*?)</Name>"),
        length("<Content-Length>(.*?)</Content-Length>"), type("<Content-Type>(.*?)</Content-Type>"),
        modified("<Last-Modified>(.*?)</Last-Modified>"), etag("<Etag>(.*?)</Etag>");
    const Blocks blocks = find_blocks(block, body);
    ListingPage<BlobListingEntry> page;
    for (const auto text : blocks.blocks) {
        BlobListingEntry entry;
        entry.name = first_value(name, text).value_or("");
        entry.size = parse_unsigned_decimal(first_value(length, text).value_or(""));
        entry.content_type = first_value(type, text).value_or(std::string(DEFAULT_BLOB_CONTENT_TYPE));
        entry.last_modified = first_value(modified, text).value_or("");
        entry.etag = first_value(etag, text).value_or("");
        page.entries.push_back(std::move(entry));
    }
    page.next_marker = next_marker(blocks.rest);
    return page;
}

// Blocks without a Name are skipped, and etag is never assigned. The length pattern requires one
// or more Unicode decimal digits and is read raw, without unescaping. So "+42" does not match at
// all, while non-ASCII digits do match and then get 0 from the size rule.
ListingPage<BlobListingEntry> plain(std::string_view body) {
    static const RE2 block("<Blob>[\\s\\S]*?</Blob>"), name("<Name>(.*?)</Name>"),
        length("<Content-Length>(\\p{Nd}+)</Content-Length>"), modified("<Last-Modified>(.*?)</Last-Modified>"),
        type("<Content-Type>(.*?)</Content-Type>");
    const Blocks blocks = find_blocks(block, body);
    ListingPage<BlobListingEntry> page;
    for (const auto text : blocks.blocks) {
        auto entry_name = first_value(name, text);
        if (!entry_name)
            continue;
        BlobListingEntry entry;
        entry.name = std::move(*entry_name);
        // A Content-Length whose content is not all digits fails there, and PartialMatch may find
        // a later one in the same block. For
        // "<Content-Length>x</Content-Length><Content-Length>7</Content-Length>" this reading
        // gives 7, while the detailed one takes "x" and gives 0.
        entry.size = parse_unsigned_decimal(first_group(length, text).value_or(""));
        entry.last_modified = first_value(modified, text).value_or("");
        entry.content_type = first_value(type, text).value_or(std::string(DEFAULT_BLOB_CONTENT_TYPE));
        page.entries.push_back(std::move(entry));
    }
    page.next_marker = next_marker(blocks.rest);
    return page;
}

// As with plain blobs, a block counts only with a Name, and each entry is its name and
// last-modified text.
ListingPage<ContainerListingEntry> containers(std::string_view body) {
    static const RE2 block("<Container>[\\s\\S]*?</Container>"), name("<Name>(.*?)</Name>"),
        modified("<Last-Modified>(.*?)</Last-Modified>");
    const Blocks blocks = find_blocks(block, body);
    ListingPage<ContainerListingEntry> page;
    for (const auto text : blocks.blocks) {
        auto entry_name = first_value(name, text);
        if (!entry_name)
            continue;
        page.entries.push_back({std::move(*entry_name), first_value(modified, text).value_or("")});
    }
    page.next_marker = next_marker(blocks.rest);
    return page;
}

// The pattern is built from the tag on each call, and Quiet keeps RE2 from logging a compile
// error. A tag that breaks the pattern makes the match fail and gives std::nullopt. The capture is
// returned raw, without unescaping.
std::optional<std::string> extract(std::string_view text, std::string_view tag) {
    const RE2 pattern("<" + std::string(tag) + ">(.*?)</" + std::string(tag) + ">", RE2::Quiet);
    return first_group(pattern, text);
}

}  // namespace reference

// Both readings of one body side by side, entry by entry (each blob's URL
// built from its name as a listing command builds it).
void expect_same_readings(std::string_view body) {
    // The ASSERTs return from this helper when counts differ, so the index loops below never read
    // past the shorter entry list.
    const auto expected_detailed = reference::detailed(body);
    const auto detailed = parse_detailed_blob_listing(body);
    ASSERT_TRUE(detailed.ok());
    const auto expected_plain = reference::plain(body);
    const auto plain = parse_plain_blob_listing(body);
    ASSERT_TRUE(plain.ok());
    // The tuples of pointers let one block of comparisons serve both blob readings, with the label
    // naming which one failed.
    for (const auto& [expected, actual, kind] :
         {std::tuple{&expected_detailed, &*detailed, "detailed"}, std::tuple{&expected_plain, &*plain, "plain"}}) {
        ASSERT_EQ(actual->entries.size(), expected->entries.size()) << kind << " listing of:\n" << body;
        for (std::size_t i = 0; i < expected->entries.size(); ++i) {
            const auto& want = expected->entries[i];
            const auto& got = actual->entries[i];
            EXPECT_EQ(got.name, want.name) << kind << " entry " << i << " of:\n" << body;
            EXPECT_EQ(blob_url("blob.test", {"acct", "c", got.name}, "sig=1"),
                      blob_url("blob.test", {"acct", "c", want.name}, "sig=1"));
            EXPECT_EQ(got.size, want.size) << kind << " entry " << i << " of:\n" << body;
            EXPECT_EQ(got.content_type, want.content_type) << kind << " entry " << i << " of:\n" << body;
            EXPECT_EQ(got.last_modified, want.last_modified) << kind << " entry " << i << " of:\n" << body;
            EXPECT_EQ(got.etag, want.etag) << kind << " entry " << i << " of:\n" << body;
        }
        EXPECT_EQ(actual->next_marker, expected->next_marker) << kind << " listing of:\n" << body;
    }
    const auto expected_containers = reference::containers(body);
    const auto containers = parse_container_listing(body);
    ASSERT_TRUE(containers.ok());
    ASSERT_EQ(containers->entries.size(), expected_containers.entries.size()) << body;
    for (std::size_t i = 0; i < expected_containers.entries.size(); ++i) {
        EXPECT_EQ(containers->entries[i].name, expected_containers.entries[i].name) << body;
        EXPECT_EQ(containers->entries[i].last_modified, expected_containers.entries[i].last_modified) << body;
    }
    EXPECT_EQ(containers->next_marker, expected_containers.next_marker) << body;
    // The single-value extraction is compared over the whole body too, not per block.
    for (const char* tag : {"Name", "Content-Length", "NextMarker"})
        EXPECT_EQ(extract_xml_value(body, tag), reference::extract(body, tag)) << tag << " in:\n" << body;
}

// Both readings treat CDATA sections and comments as plain text. In "<Blob><![CDATA[</Blob>]]>"
// the block ends at the close tag inside the CDATA section.
TEST(ListingScan, AgreesWithThePatternsOnOddListings) {
    const char* const bodies[] = {
        "",
        "<Blob></Blob>",
        "<Blob><Name>a</Name><Name>b</Name></Blob>",                       // repeated: the first counts
        "<Blob><Name><Name>x</Name></Name></Blob>",                        // nested
        "<Blob><Blob><Name>inner</Name></Blob><Name>after</Name></Blob>",  // a block ends at its first close
        "<Blob><Properties><Name>deep</Name></Properties><Etag>e</Etag></Blob>",
        "</Blob><Blob><Name>a</Name>",                                      // close before open, unterminated
        "<Blob><Name>a</Name></Blob><Blob><Name>b</Name>",
        "<Blob ><Name>a</Name></Blob><Blobs><Blob><Name>b</Name></Blob></Blobs>",
        "<Blob><Name a=\"1\">x</Name><Name >y</Name><Name/><Name>z</Name></Blob>",
        "<Blob><Name>a&amp;b&lt;&gt;&quot;&apos;&#65;&#x42;&#X43;&bogus;&;&</Name></Blob>",
        "<Blob><Name>&#0;&#xD800;&#x110000;&#233;&#x1F600;&amp;amp;</Name></Blob>",
        "<Blob><Name>caf\xC3\xA9 \xF0\x9F\x98\x80 \xE4\xB8\xAD</Name><Content-Type>\xC3\xA9</Content-Type></Blob>",
        "<Blob><Name><![CDATA[<Name>x</Name>]]></Name></Blob>",
        "<Blob><![CDATA[</Blob>]]><Name>y</Name></Blob>",
        "<Blob><!-- <Name>hidden</Name> --><Name>shown</Name></Blob>",
        "<Blob><Name></Name><Etag></Etag><Content-Type></Content-Type><Last-Modified></Last-Modified></Blob>",
        "<Blob><Name/><Etag/><Content-Type/><Content-Length/></Blob>",
        "<Blob><Name>a\nb</Name></Blob>",
        "<Blob><Name>a\n<Name>b</Name></Blob>",
        "<Blob><Name>a<Name>b</Name></Blob>",
        "<Blob><Name>\n</Name><Name>c</Name></Blob>",
        "<Blob><Name>x\r</Name>\n<Name>y</Name></Blob>",
        "<Blob>\n<Name>multi\nline</Name>\n<Name>ok</Name>\n</Blob>",
        "<Blob><Name>a</Nam></Name></Blob>",
        "<Blob><Name>a</name></Blob>",                                       // tags are case-sensitive
        "<Blob><Name>n</Name><Content-Length>42</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>+42</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length> 42</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>-1</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>4.2</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length></Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>18446744073709551615</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>18446744073709551616</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>&#52;2</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>\xD9\xA4\xD9\xA2</Content-Length></Blob>",   // Arabic-Indic
        "<Blob><Name>n</Name><Content-Length>4\xE0\xA5\xA8</Content-Length></Blob>",      // Devanagari
        "<Blob><Name>n</Name><Content-Length>\xEF\xBC\x91</Content-Length></Blob>",       // fullwidth
        "<Blob><Name>n</Name><Content-Length>\xC2\xB2</Content-Length></Blob>",           // superscript: No, not Nd
        "<Blob><Name>n</Name><Content-Length>\xE2\x85\xA0</Content-Length></Blob>",       // Roman numeral: Nl
        "<Blob><Name>n</Name><Content-Length>\xF0\x91\xBD\x90</Content-Length></Blob>",   // Kawi, Unicode 15
        "<Blob><Name>n</Name><Content-Length>12<Content-Length>34</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>x</Content-Length><Content-Length>7</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>7</Content-Length><Content-Length>8</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>1\n</Content-Length><Content-Length>9</Content-Length></Blob>",
        "<Blob><Name>n</Name><Content-Length>5</Content-Length ></Blob>",
        "<Blob><Name>n</Name><Content-Length>5",
        "<Blob><Name>a</Name><NextMarker>inside</NextMarker></Blob><NextMarker>/c/after</NextMarker>",
        "<Blobs /><NextMarker>m&amp;n</NextMarker><NextMarker>second</NextMarker>",
        "<Blob><Name>a</Name></Blob><NextMarker>a\nb</NextMarker><NextMarker>c</NextMarker>",
        "<Blob><Name>a</Name></Blob><NextMarker/>",
        "<Containers><Container><Name>images</Name><Properties><Last-Modified>L</Last-Modified></Properties>"
        "</Container><Container><Properties/></Container><Container><Name>a&amp;b</Name></Container>"
        "</Containers><NextMarker>next</NextMarker>",
        "<Container><Blob><Name>both</Name></Blob></Container>",
        "<Blob><Container><Name>both</Name></Container></Blob>",
        "<html><body>Not a listing</body></html>",
        "<<Blob>><Name><<x>></Name></Blob>>",
        "<Blob><Name>&#x4e2d;&#20013;</Name><Last-Modified>Mon, 01 Jan 2024 00:00:00 GMT</Last-Modified></Blob>",
    };
    for (const char* body : bodies)
        expect_same_readings(body);
    // A NUL is a character like any other.
    static constexpr char kNul[] = "<Blob><Name>nul\0inside</Name><Etag>\0</Etag></Blob>";
    // sizeof counts the terminating NUL, hence the minus one. Passing an explicit length keeps the
    // embedded NULs that a plain C string would cut off at.
    expect_same_readings(std::string_view(kNul, sizeof kNul - 1));
}

// Random runs of the tokens a listing is made of, so that tags meet every
// neighbour: line feeds, entities, digits of several scripts, stray brackets.
TEST(ListingScan, AgreesWithThePatternsOnRandomTagSoup) {
    // Whole tags, fragments such as bare brackets, slashes and signs, entities and digits, so that
    // partial tags form and break apart at random.
    const std::vector<std::string> tokens = {
        "<Blob>", "</Blob>", "<Blobs>", "<Container>", "</Container>", "<Name>", "</Name>", "<Name/>",
        "<Content-Length>", "</Content-Length>", "<Content-Type>", "</Content-Type>", "<Etag>", "</Etag>",
        "<Last-Modified>", "</Last-Modified>", "<NextMarker>", "</NextMarker>", "<Properties>", "\n", "\r",
        "&amp;", "&#x41;", "&#233;", "&bad;", "&", ";", "<", ">", "/", "42", "+", "-", " ", "x", "\xC3\xA9",
        "\xD9\xA4", "\xEF\xBC\x91", "\xC2\xB2", "0", "18446744073709551616", "<![CDATA[", "]]>",
    };
    // The fixed seed makes mt19937's sequence repeatable. The standard leaves
    // uniform_int_distribution's algorithm open, so the bodies may differ between standard
    // libraries.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    // A length of zero tokens also tests the empty body.
    std::uniform_int_distribution<int> length(0, 60);
    for (int round = 0; round < 3000; ++round) {
        std::string body;
        for (int i = length(random); i > 0; --i)
            body += tokens[pick(random)];
        expect_same_readings(body);
        // HasFailure also sees nonfatal failures from the helper. Stopping at the first failing
        // round keeps the log to one body.
        if (HasFailure())
            return;
    }
}

// A listing the size of a full page, with an odd entry now and then.
TEST(ListingScan, AgreesWithThePatternsOnALargeGeneratedListing) {
    std::mt19937 random(5000);
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><EnumerationResults ContainerName=\"c\"><Blobs>";
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        std::string name = "user-" + std::to_string(i % 17) + "/frame-" + n + ".png";
        std::string length = std::to_string(random() % 5'000'000);
        std::string etag = "<Etag>0x8DC" + n + "</Etag>";
        // Seven of the twelve outcomes alter one field of the block, and the other five leave it
        // typical. random() is called once for the length and once here, so both draws come from
        // the same seeded sequence.
        switch (random() % 12) {
        case 0: name = "a&amp;b " + n + " &#x1F600;"; break;
        case 1: name = "caf\xC3\xA9-" + n; break;
        // A leading plus is read as 42-style digits by the detailed size rule but fails the plain
        // digits pattern, so the plain size is 0.
        case 2: length = "+" + length; break;
        // A leading non-ASCII digit matches the plain pattern but fails the size rule, giving 0 in
        // both readings.
        case 3: length = "\xD9\xA4" + length; break;
        case 4: etag.clear(); break;
        // The line feed means neither reading finds a Name here: the detailed entry gets an empty
        // name and the plain reading drops the block.
        case 5: name = "line\nfeed" + n; break;
        case 6: etag = "<Etag/>"; break;
        default: break;
        }
        // Creation-Time, BlobType and OrMetadata are elements neither reading looks at. They sit
        // between the read fields as in a full listing.
        body += "<Blob><Name>" + name + "</Name><Properties><Creation-Time>Mon, 01 Jan 2024 00:00:00 GMT"
                "</Creation-Time><Last-Modified>Tue, 02 Jan 2024 10:00:" + std::to_string(i % 60) +
                " GMT</Last-Modified>" + etag + "<Content-Length>" + length +
                "</Content-Length><Content-Type>image/png</Content-Type><BlobType>BlockBlob</BlobType>"
                "</Properties><OrMetadata /></Blob>";
        // A line feed between blocks after every thousandth block makes the body span lines
        // without breaking any field.
        if (i % 1000 == 999)
            body += "\n";
    }
    // The marker follows "</Blobs>", so it falls in the rest after the last block.
    body += "</Blobs><NextMarker>2!120!MDAwMDQ4IXVzZXItMDA-</NextMarker></EnumerationResults>";
    // Confirms the generated body stays past 1.5 million bytes, so the test keeps exercising a
    // large input.
    ASSERT_GT(body.size(), 1'500'000u);
    expect_same_readings(body);
}

}  // namespace
}  // namespace qv::storage
