/*
 * Turns the host text of a URL into its serialised form. parse_host picks a path by the input's
 * shape: bracketed text goes to the IPv6 parser, and an opaque host is only checked for forbidden
 * code points and then percent-encoded. Any other host is percent-decoded, cleaned to UTF-8,
 * passed through domain_to_ascii and checked for forbidden domain code points; when its last label
 * looks numeric, it is reparsed as IPv4. The helpers keep no state, and each answers a string or
 * an error text.
 */
#include "platform/url/host_parser.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/url/percent_encoding.h"
#include "platform/utf8.h"

namespace qv::platform::url {

namespace {

// '%' is not listed, so an opaque host keeps its escapes.
bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Always answers at least one part: "" gives one empty part and "a.b." gives "a", "b", "", so
// callers may use back() unchecked.
std::vector<std::string_view> split_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// An IPv4 number ("0x1F", "017", "42"); values beyond 2^32 saturate, which
// is enough to refuse them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // An empty label is not a number, but "0x" passes here, loses its prefix and answers 0.
    if (input.empty())
        return std::nullopt;
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (digit >= radix)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // The cap keeps the multiply from wrapping while staying above every limit parse_ipv4
        // accepts, so capped values are still refused there.
        if (value > (std::uint64_t{1} << 40))
            value = std::uint64_t{1} << 40;
    }
    return value;
}

bool ends_in_a_number(std::string_view input) {
    auto parts = split_dots(input);
    // A trailing dot is ignored unless it is all there is: "1.2.3.4." still ends in a number, "."
    // does not.
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    // A decimal label counts even when too large, so "1.99999999999" goes to parse_ipv4 and fails
    // there instead of passing as a domain.
    if (!last.empty()) {
        bool digits = true;
        for (const char c : last)
            digits = digits && is_ascii_digit(c);
        if (digits)
            return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return make_error("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number)
            return make_error("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return make_error("invalid IPv4 address");
    // The last part fills every byte the others leave, so its limit is 256^(5 - n) for n parts:
    // 2^32 for one part, 256 for four.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return make_error("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0)
            out += '.';
    }
    return out;
}

Result<std::string> parse_ipv6(std::string_view input) {
    const auto fail = [] { return make_error("invalid IPv6 address"); };
    // Pieces never written stay zero; compress is the piece index where "::" stands, -1 when there
    // is none.
    std::array<std::uint16_t, 8> address{};
    int piece_index = 0;
    int compress = -1;
    std::size_t pointer = 0;
    // Past the end this yields -1, which fails every character test, so the loops stop at the end
    // without their own bounds checks.
    const auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    const auto hex = [](int c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
    };
    // A leading colon must be half of "::"; for "::1" compress becomes 1 and "1" lands in piece 1
    // until the swap below moves it to piece 7.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return fail();
        pointer += 2;
        compress = ++piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8)
            return fail();
        // The second colon of "::" arrives here because the previous piece already consumed the
        // first; a second "::" is refused.
        if (at(pointer) == ':') {
            if (compress != -1)
                return fail();
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(static_cast<char>(at(pointer)))) {
            value = value * 0x10 + static_cast<unsigned>(hex(at(pointer)));
            ++pointer;
            ++length;
        }
        // A dot means the digits just read begin an embedded IPv4 address: they are reread as
        // decimal, and two free pieces are needed.
        if (at(pointer) == '.') {
            if (length == 0)
                return fail();
            pointer -= static_cast<std::size_t>(length);
            if (piece_index > 6)
                return fail();
            int numbers_seen = 0;
            while (at(pointer) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return fail();
                }
                if (at(pointer) == -1 || !is_ascii_digit(static_cast<char>(at(pointer))))
                    return fail();
                while (at(pointer) != -1 && is_ascii_digit(static_cast<char>(at(pointer)))) {
                    const int number = at(pointer) - '0';
                    // A part may be "0", but no longer value may start with 0.
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return fail();
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return fail();
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return fail();
            break;
        }
        // A colon after a piece needs more input after it, so "1:" fails, as does any other
        // character after a piece.
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == -1)
                return fail();
        } else if (at(pointer) != -1) {
            return fail();
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces written after "::" to the end: for "1::2" compress is 2 and piece 2 holds
    // 2, so one swap moves it to piece 7, giving 1:0:0:0:0:0:0:2.
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return fail();
    }

    // Serialise: the first longest run of two or more zero pieces is "::".
    int best_start = -1, best_length = 1;
    // best_length starts at 1 and grows only on a strictly longer run, so a lone zero piece is
    // never compressed and the first of equal runs wins.
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char kHexLower[] = "0123456789abcdef";
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        // The previous piece already wrote its ':', so mid-address only one more ':' is added, and
        // at the start "::"; skipping the run lets the next piece follow directly.
        if (i == best_start) {
            out += (i == 0) ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        std::string piece;
        unsigned v = address[i];
        do {
            piece.insert(piece.begin(), kHexLower[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += piece;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// Only C0 controls and bytes above 0x7E are escaped; letter case and existing escapes stay.
Result<std::string> parse_opaque_host(std::string_view input) {
    for (const char c : input)
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return make_error("invalid domain character");
    return percent_encode(input, EncodeSet::C0Control);
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return make_error("invalid IPv6 address");
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (opaque)
        return parse_opaque_host(input);
    // Decoding comes before the IDNA step, so "%41" reaches it as "A" and comes back as "a".
    const std::string domain = clean_utf8(percent_decode(input));
    QV_TRY(std::string ascii, domain_to_ascii(domain));
    for (const char c : ascii)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return make_error("invalid domain character");
    // A host ending in a numeric label either parses fully as IPv4 or fails; it never falls back
    // to being a domain.
    if (ends_in_a_number(ascii))
        return parse_ipv4(ascii);
    return ascii;
}

}  // namespace qv::platform::url
