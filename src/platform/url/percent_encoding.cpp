/*
 * Percent-encoding here works byte by byte: in_encode_set decides for one byte and one set whether
 * it is escaped, and percent_encode_append writes either the byte or its "%XX" form.
 * percent_encode and percent_encode_alnum build whole strings the same way. percent_decode
 * reverses only well-formed escapes.
 */
#include "platform/url/percent_encoding.h"

#include "platform/url/url.h"

namespace qv::platform::url {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alphanumeric(char c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
bool is_ascii_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Assumes a hex digit; every caller checks first.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Upper-case hex only: a space becomes "%20".
void append_escape(std::string& out, unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

// Every byte outside 0x20..0x7E belongs to every set, so non-ASCII UTF-8 bytes are always escaped
// and the sets differ only in printable ASCII.
bool in_encode_set(unsigned char b, EncodeSet set) {
    // Each set contains the one before it in this chain.
    if (b < 0x20 || b > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::SpecialQuery:
        // Each set is built by asking the set it extends, so a character added to Query also lands
        // in SpecialQuery, Path, Userinfo, Component and FormUrlencoded, but not in Fragment.
        return in_encode_set(b, EncodeSet::Query) || b == '\'';
    case EncodeSet::Path:
        return in_encode_set(b, EncodeSet::Query) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
    case EncodeSet::Userinfo:
        return in_encode_set(b, EncodeSet::Path) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
               (b >= '[' && b <= '^') || b == '|';
    case EncodeSet::Component:
        return in_encode_set(b, EncodeSet::Userinfo) || (b >= '$' && b <= '&') || b == '+' || b == ',';
    case EncodeSet::FormUrlencoded:
        return in_encode_set(b, EncodeSet::Component) || b == '!' || (b >= '\'' && b <= ')') || b == '~';
    }
    // Reached only for a value outside the enumerators; such a set escapes everything.
    return true;
}

void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (in_encode_set(b, set))
            append_escape(out, b);
        else
            out += c;
    }
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
    std::string out;
    out.reserve(bytes.size());
    percent_encode_append(out, bytes, set);
    return out;
}

std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A '%' decodes only with two hex digits after it, so "%4" and "%zz" stay; the decoded
        // byte may be any value, including 0 or invalid UTF-8.
        if (bytes[i] == '%' && i + 2 < bytes.size() && is_ascii_hex_digit(bytes[i + 1]) && is_ascii_hex_digit(bytes[i + 2])) {
            out += static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2]));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

std::string percent_encode_alnum(std::string_view input) {
    std::string out;
    // Worst case: every byte becomes three.
    out.reserve(input.size() * 3);
    for (const char c : input) {
        if (is_ascii_alphanumeric(c))
            out += c;
        else
            append_escape(out, static_cast<unsigned char>(c));
    }
    return out;
}

}  // namespace qv::platform::url
