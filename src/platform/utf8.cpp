#include "platform/utf8.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace qv::platform {

namespace {

// Length of the valid sequence starting at `i`, or 0 when invalid; `maximal`
// receives the length of the maximal subpart to replace by one U+FFFD.
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t& maximal) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    maximal = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        const std::uint8_t b = byte(i + k);
        const std::uint8_t low = (k == 1) ? lo : 0x80;
        const std::uint8_t high = (k == 1) ? hi : 0xBF;
        if (b < low || b > high)
            return 0;
        maximal = k + 1;
    }
    return need + 1;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
    std::size_t maximal;
    return valid_sequence_length(bytes, at, maximal);
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // ASCII, the bulk of most texts, eight bytes at a time.
        while (bytes.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if ((word & 0x8080808080808080ull) != 0)
                break;
            i += 8;
        }
        if (i == bytes.size())
            break;
        std::size_t maximal;
        const auto n = valid_sequence_length(bytes, i, maximal);
        if (n == 0)
            return i;
        i += n;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8(bytes); }

std::string clean_utf8(std::string_view bytes) {
    const auto first_fault = first_invalid_utf8(bytes);
    if (!first_fault)
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    out.append(bytes.substr(0, *first_fault));
    for (std::size_t i = *first_fault; i < bytes.size();) {
        std::size_t maximal;
        const auto n = valid_sequence_length(bytes, i, maximal);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += maximal;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string clean_utf8(std::string&& bytes) {
    if (is_valid_utf8(bytes))
        return std::move(bytes);
    return clean_utf8(std::string_view(bytes));
}

}  // namespace qv::platform
