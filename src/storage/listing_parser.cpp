#include "storage/listing_parser.h"

#include <algorithm>
#include <limits>

#include <re2/re2.h>

#include "storage/constant_pattern.h"
#include "storage/storage_urls.h"

namespace qv::storage {

namespace {

// The text of the first element "<tag>...</tag>" in `text`: the first
// opening tag after which the next closing tag comes before any line feed.
// Each search goes forward only, so a text is read in linear time however
// its tags are arranged.
std::optional<std::string_view> first_element(std::string_view text, std::string_view open,
                                              std::string_view close) {
    std::size_t from = 0;
    std::size_t closing = 0;
    std::size_t line_feed = 0;
    bool closing_known = false;
    bool line_feed_known = false;
    for (;;) {
        const std::size_t at = text.find(open, from);
        if (at == std::string_view::npos)
            return std::nullopt;
        const std::size_t start = at + open.size();
        if (!closing_known || closing < start) {
            closing = text.find(close, start);
            closing_known = true;
        }
        // Without a closing tag after this opening, none follows a later one.
        if (closing == std::string_view::npos)
            return std::nullopt;
        if (!line_feed_known || (line_feed != std::string_view::npos && line_feed < start)) {
            line_feed = text.find('\n', start);
            line_feed_known = true;
        }
        if (line_feed == std::string_view::npos || line_feed >= closing)
            return text.substr(start, closing - start);
        // Every opening tag before that line feed reaches the same closing
        // tag across it; an opening tag holds no line feed itself.
        from = line_feed + 1;
    }
}

// An element's name with its two tags, built once per field.
struct Element {
    explicit Element(std::string_view name)
        : open("<" + std::string(name) + ">"), close("</" + std::string(name) + ">") {}
    std::string open;
    std::string close;
};

std::optional<std::string> first_value(const Element& element, std::string_view text) {
    const auto value = first_element(text, element.open, element.close);
    if (!value)
        return std::nullopt;
    return xml_unescape(*value);
}

// The blocks "<Blob>" ... the next "</Blob>" in `body`, left to right; `rest`
// is what follows the last block (where the service writes NextMarker).
struct Blocks {
    std::vector<std::string_view> blocks;
    std::string_view rest;
};

Blocks find_blocks(const Element& block, std::string_view body) {
    Blocks out;
    std::size_t position = 0;
    for (;;) {
        const std::size_t at = body.find(block.open, position);
        if (at == std::string_view::npos)
            break;
        const std::size_t closing = body.find(block.close, at + block.open.size());
        if (closing == std::string_view::npos)
            break;
        position = closing + block.close.size();
        out.blocks.push_back(body.substr(at, position - at));
    }
    out.rest = body.substr(position);
    return out;
}

std::string next_marker_after(std::string_view rest) {
    static const Element marker("NextMarker");
    return first_value(marker, rest).value_or("");
}

// The plain listing's size: the first Content-Length element whose text is
// one or more decimal digits (any script's, as Unicode's Nd class has them),
// taken as written.
std::optional<std::string_view> first_digits_element(const Element& element, const RE2& digits,
                                                     std::string_view text) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(element.open, from);
        if (at == std::string_view::npos)
            return std::nullopt;
        const std::size_t start = at + element.open.size();
        // No digit is "<": the run of digits ends at the next one, which
        // must begin the closing tag.
        const std::size_t end = text.find('<', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view value = text.substr(start, end - start);
        if (!value.empty() && text.substr(end).starts_with(element.close)) {
            const bool ascii_digits =
                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (ascii_digits || RE2::FullMatch(re2::StringPiece(value.data(), value.size()), digits))
                return value;
        }
        from = end;
    }
}

bool append_code_point(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return true;
}

// Decodes one reference body (between "&" and ";") into `out`.
bool decode_reference(std::string_view name, std::string& out) {
    if (name == "amp") return out.push_back('&'), true;
    if (name == "lt") return out.push_back('<'), true;
    if (name == "gt") return out.push_back('>'), true;
    if (name == "quot") return out.push_back('"'), true;
    if (name == "apos") return out.push_back('\''), true;
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8)
        return false;
    std::uint32_t cp = 0;
    for (const char c : digits) {
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        cp = cp * (hex ? 16 : 10) + digit;
    }
    return append_code_point(out, cp);
}

}  // namespace

std::optional<std::string> extract_xml_value(std::string_view text, std::string_view tag) {
    const Element element(tag);
    const auto value = first_element(text, element.open, element.close);
    if (!value)
        return std::nullopt;
    return std::string(*value);
}

std::string xml_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        const std::size_t semicolon = text.find(';', amp + 1);
        // References are short; a far-away ";" belongs to something else.
        if (semicolon != std::string_view::npos && semicolon - amp <= 11 &&
            decode_reference(text.substr(amp + 1, semicolon - amp - 1), out)) {
            i = semicolon + 1;
        } else {
            out.push_back('&');
            i = amp + 1;
        }
    }
    return out;
}

std::uint64_t parse_unsigned_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

Result<ListingPage<BlobListingEntry>> parse_detailed_blob_listing(std::string_view body) {
    static const Element block("Blob"), name("Name"), length("Content-Length"), type("Content-Type"),
        modified("Last-Modified"), etag("Etag");
    const Blocks blocks = find_blocks(block, body);
    ListingPage<BlobListingEntry> page;
    page.entries.reserve(blocks.blocks.size());
    for (const auto text : blocks.blocks) {
        BlobListingEntry entry;
        entry.name = first_value(name, text).value_or("");
        entry.size = parse_unsigned_decimal(first_value(length, text).value_or(""));
        entry.content_type = first_value(type, text).value_or(std::string(DEFAULT_BLOB_CONTENT_TYPE));
        entry.last_modified = first_value(modified, text).value_or("");
        entry.etag = first_value(etag, text).value_or("");
        page.entries.push_back(std::move(entry));
    }
    page.next_marker = next_marker_after(blocks.rest);
    return page;
}

Result<ListingPage<BlobListingEntry>> parse_plain_blob_listing(std::string_view body) {
    static const Element block("Blob"), name("Name"), length("Content-Length"), modified("Last-Modified"),
        type("Content-Type");
    // RE2's Unicode tables decide what a digit is; the class runs only on a
    // size that is not plain ASCII digits.
    static const ConstantPattern digits(kSizeDigitsPattern, kSizeDigitsFailure);

    const Blocks blocks = find_blocks(block, body);
    ListingPage<BlobListingEntry> page;
    page.entries.reserve(blocks.blocks.size());
    for (const auto text : blocks.blocks) {
        auto entry_name = first_value(name, text);
        if (!entry_name)
            continue;
        BlobListingEntry entry;
        entry.name = std::move(*entry_name);
        // Non-ASCII decimal digits count as digits here, but the size rule
        // reads ASCII digits only, so they give 0.
        entry.size = parse_unsigned_decimal(first_digits_element(length, digits.re2(), text).value_or(""));
        entry.last_modified = first_value(modified, text).value_or("");
        entry.content_type = first_value(type, text).value_or(std::string(DEFAULT_BLOB_CONTENT_TYPE));
        page.entries.push_back(std::move(entry));
    }
    page.next_marker = next_marker_after(blocks.rest);
    return page;
}

Result<ListingPage<ContainerListingEntry>> parse_container_listing(std::string_view body) {
    static const Element block("Container"), name("Name"), modified("Last-Modified");
    const Blocks blocks = find_blocks(block, body);
    ListingPage<ContainerListingEntry> page;
    for (const auto text : blocks.blocks) {
        auto entry_name = first_value(name, text);
        if (!entry_name)
            continue;
        page.entries.push_back({std::move(*entry_name), first_value(modified, text).value_or("")});
    }
    page.next_marker = next_marker_after(blocks.rest);
    return page;
}

}  // namespace qv::storage
