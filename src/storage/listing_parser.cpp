#include "storage/listing_parser.h"

#include <limits>

#include <re2/re2.h>

#include "storage/storage_urls.h"

namespace qv::storage {

namespace {

// RE2's defaults are the ones the patterns are written for: case-sensitive,
// "." stops at a line feed, leftmost-first matching with lazy quantifiers.
// Unicode "\d" is spelled "\p{Nd}" (RE2's "\d" is ASCII only).
struct Pattern {
    explicit Pattern(const std::string& text) : re(text, RE2::Quiet) {}
    RE2 re;
};

Status compiled(const Pattern& pattern, std::string_view failure_prefix) {
    if (!pattern.re.ok())
        return make_error(std::string(failure_prefix) + pattern.re.error());
    return Ok{};
}

// Group 1 of the first match of `pattern` in `text`.
std::optional<std::string> first_group(const RE2& pattern, std::string_view text) {
    re2::StringPiece group;
    if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &group))
        return std::nullopt;
    return std::string(group.data(), group.size());
}

std::optional<std::string> first_value(const RE2& pattern, std::string_view text) {
    auto value = first_group(pattern, text);
    if (value)
        *value = xml_unescape(*value);
    return value;
}

// The blocks of `block` in `body`, left to right; `rest` is what follows the
// last block (where the service writes NextMarker).
struct Blocks {
    std::vector<std::string_view> blocks;
    std::string_view rest;
};

Blocks find_blocks(const RE2& block, std::string_view body) {
    Blocks out;
    const re2::StringPiece text(body.data(), body.size());
    std::size_t position = 0;
    re2::StringPiece match;
    while (position <= body.size() &&
           block.Match(text, position, body.size(), RE2::UNANCHORED, &match, 1)) {
        out.blocks.emplace_back(match.data(), match.size());
        position = static_cast<std::size_t>(match.data() - body.data()) + match.size();
        if (match.empty())
            ++position;  // the fixed patterns never match empty; stay safe anyway
    }
    out.rest = body.substr(std::min(position, body.size()));
    return out;
}

const Pattern& next_marker_pattern() {
    static const Pattern pattern("<NextMarker>(.*?)</NextMarker>");
    return pattern;
}

std::string next_marker_after(std::string_view rest) {
    return first_value(next_marker_pattern().re, rest).value_or("");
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
    const RE2 pattern("<" + std::string(tag) + ">(.*?)</" + std::string(tag) + ">", RE2::Quiet);
    if (!pattern.ok())
        return std::nullopt;
    return first_group(pattern, text);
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
    static const Pattern block("<Blob>[\\s\\S]*?</Blob>");
    static const Pattern name("<Name>(.*?)</Name>");
    static const Pattern length("<Content-Length>(.*?)</Content-Length>");
    static const Pattern type("<Content-Type>(.*?)</Content-Type>");
    static const Pattern modified("<Last-Modified>(.*?)</Last-Modified>");
    static const Pattern etag("<Etag>(.*?)</Etag>");
    QV_CHECK(compiled(block, "Regex error: "));
    for (const Pattern* field : {&name, &length, &type, &modified, &etag, &next_marker_pattern()})
        QV_CHECK(compiled(*field, "Regex error: "));

    const Blocks blocks = find_blocks(block.re, body);
    ListingPage<BlobListingEntry> page;
    page.entries.reserve(blocks.blocks.size());
    for (const auto text : blocks.blocks) {
        BlobListingEntry entry;
        entry.name = first_value(name.re, text).value_or("");
        entry.size = parse_unsigned_decimal(first_value(length.re, text).value_or(""));
        entry.content_type = first_value(type.re, text).value_or(std::string(DEFAULT_BLOB_CONTENT_TYPE));
        entry.last_modified = first_value(modified.re, text).value_or("");
        entry.etag = first_value(etag.re, text).value_or("");
        page.entries.push_back(std::move(entry));
    }
    page.next_marker = next_marker_after(blocks.rest);
    return page;
}

Result<ListingPage<BlobListingEntry>> parse_plain_blob_listing(std::string_view body) {
    static const Pattern block("<Blob>[\\s\\S]*?</Blob>");
    static const Pattern name("<Name>(.*?)</Name>");
    static const Pattern length("<Content-Length>(\\p{Nd}+)</Content-Length>");
    static const Pattern modified("<Last-Modified>(.*?)</Last-Modified>");
    static const Pattern type("<Content-Type>(.*?)</Content-Type>");
    QV_CHECK(compiled(block, "Regex error: "));
    QV_CHECK(compiled(name, "Name regex error: "));
    QV_CHECK(compiled(length, "Size regex error: "));
    QV_CHECK(compiled(modified, "Modified regex error: "));
    QV_CHECK(compiled(type, "Content-Type regex error: "));
    QV_CHECK(compiled(next_marker_pattern(), "Regex error: "));

    const Blocks blocks = find_blocks(block.re, body);
    ListingPage<BlobListingEntry> page;
    page.entries.reserve(blocks.blocks.size());
    for (const auto text : blocks.blocks) {
        auto entry_name = first_value(name.re, text);
        if (!entry_name)
            continue;
        BlobListingEntry entry;
        entry.name = std::move(*entry_name);
        // Non-ASCII decimal digits match the pattern but the size rule reads
        // ASCII digits only, so they give 0.
        entry.size = parse_unsigned_decimal(first_group(length.re, text).value_or(""));
        entry.last_modified = first_value(modified.re, text).value_or("");
        entry.content_type = first_value(type.re, text).value_or(std::string(DEFAULT_BLOB_CONTENT_TYPE));
        page.entries.push_back(std::move(entry));
    }
    page.next_marker = next_marker_after(blocks.rest);
    return page;
}

Result<ListingPage<ContainerListingEntry>> parse_container_listing(std::string_view body) {
    static const Pattern block("<Container>[\\s\\S]*?</Container>");
    static const Pattern name("<Name>(.*?)</Name>");
    static const Pattern modified("<Last-Modified>(.*?)</Last-Modified>");
    QV_CHECK(compiled(block, "Regex error: "));
    QV_CHECK(compiled(name, "Name regex error: "));
    QV_CHECK(compiled(modified, "Modified regex error: "));
    QV_CHECK(compiled(next_marker_pattern(), "Regex error: "));

    const Blocks blocks = find_blocks(block.re, body);
    ListingPage<ContainerListingEntry> page;
    for (const auto text : blocks.blocks) {
        auto entry_name = first_value(name.re, text);
        if (!entry_name)
            continue;
        page.entries.push_back({std::move(*entry_name), first_value(modified.re, text).value_or("")});
    }
    page.next_marker = next_marker_after(blocks.rest);
    return page;
}

}  // namespace qv::storage
