#include "core/signature_redaction.h"

#include <string_view>

#include "platform/ascii.h"

namespace qv::core {

namespace {

constexpr std::string_view kRedacted = "REDACTED";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A percent-escape at `at`, encoded once or more ("%2B", "%252B"): the
// escaped byte and the escape's length, or a length of 0.
struct Escape {
    char byte = 0;
    std::size_t length = 0;
};

Escape escape_at(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '%')
        return {};
    std::size_t next = at + 1;
    // Each "25" that more hex digits follow is one more round of encoding
    // of the "%" itself ("%253D" is "%3D" encoded again).
    while (next + 4 <= text.size() && text.compare(next, 2, "25") == 0 && is_hex(text[next + 2]) &&
           is_hex(text[next + 3]))
        next += 2;
    if (next + 2 > text.size() || !is_hex(text[next]) || !is_hex(text[next + 1]))
        return {};
    const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    return Escape{static_cast<char>(value(text[next]) * 16 + value(text[next + 1])), next + 2 - at};
}

bool signature_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '-' || c == '_' || c == '.' || c == '~';
}

// The length of the separator after a "sig" key at `at`: "=" or an encoded
// "=", else 0.
std::size_t separator_at(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '=')
        return 1;
    const Escape escape = escape_at(text, at);
    return escape.byte == '=' ? escape.length : 0;
}

// The length of the signature value starting at `at`.
std::size_t value_length(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size()) {
        if (signature_character(text[end])) {
            ++end;
            continue;
        }
        const Escape escape = escape_at(text, end);
        if (escape.byte != '+' && escape.byte != '/' && escape.byte != '=')
            break;
        end += escape.length;
    }
    return end - at;
}

}  // namespace

std::string redact_signatures(std::string text) {
    std::size_t at = 0;
    while (at + 3 < text.size()) {
        if (!platform::iequals_ascii(std::string_view(text).substr(at, 3), "sig")) {
            ++at;
            continue;
        }
        const std::size_t separator = separator_at(text, at + 3);
        if (separator == 0) {
            at += 3;
            continue;
        }
        const std::size_t value_at = at + 3 + separator;
        const std::size_t length = value_length(text, value_at);
        if (length > 0 && std::string_view(text).substr(value_at, length) != kRedacted)
            text.replace(value_at, length, kRedacted);
        at = value_at + (length > 0 ? kRedacted.size() : 0);
    }
    return text;
}

}  // namespace qv::core
