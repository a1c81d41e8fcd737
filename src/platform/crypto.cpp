/*
 * Hashes with OpenSSL's EVP SHA-256, draws random bytes from RAND_bytes, and encodes and decodes
 * hexadecimal and Base64 by hand. Both Base64 variants share one encoder, which takes an alphabet
 * and a padding flag, and one decoder that reads only data symbols. The public decoders first
 * strip or refuse "=" and then pass the rest to decode_symbols, which checks the symbol count,
 * each symbol and the trailing bits.
 */
#include "platform/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>

namespace qv::platform {

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // EVP_Digest with SHA-256 cannot fail for in-memory input short of an
    // allocation failure inside OpenSSL.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    // Zero bytes succeed at once, without calling the generator.
    if (count == 0)
        return out;
    // RAND_bytes takes an int count, so a larger request is refused here rather than cut short by
    // the cast below.
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return make_error("Failed to generate random bytes: request too large");
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        char reason[256] = {};
        // Takes the oldest queued OpenSSL error as the reason, bounded by the buffer's size.
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        return make_error(std::string("Failed to generate random bytes: ") + reason);
    }
    return out;
}

std::string hex_encode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        // The high nibble comes first, so byte 0xA7 gives "a7".
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
    return out;
}

namespace {

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
    std::string out;
    // Each started group of three bytes takes four symbols, so 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, read as four 6-bit symbols from the top, so "Man" (0x4D616E)
        // gives "TWFu".
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives 8 bits, filling two symbols (the second ends in four zero bits),
    // followed by two padding characters.
    if (rest == 1) {
        const std::uint32_t n = byte(i) << 16;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        if (pad)
            out += "==";
    } else if (rest == 2) {
        // Two leftover bytes give 16 bits in three symbols (the last ends in two zero bits),
        // followed by one padding character.
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        if (pad)
            out += '=';
    }
    return out;
}

int symbol_value(char c, std::string_view alphabet) {
    // The symbol's position in the 64-character alphabet is its 6-bit value, and anything absent
    // from it, "=" included, gives -1.
    const auto at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string symbol_text(char c, std::size_t offset) {
    // The offending byte is shown as its unsigned number with its position, so bytes that do not
    // print are still reported.
    return std::to_string(static_cast<unsigned>(static_cast<unsigned char>(c))) + ", offset " +
           std::to_string(offset);
}

// Decodes symbols without padding; `text` holds only the data symbols.
Result<std::string> decode_symbols(std::string_view text, std::string_view alphabet) {
    // Every four symbols give three bytes, and a remainder of 2 or 3 symbols gives 1 or 2 bytes,
    // but a single leftover symbol holds only 6 bits, which is less than a byte.
    if (text.size() % 4 == 1)
        return make_error("Invalid input length");
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int value = symbol_value(text[i], alphabet);
        if (value < 0)
            return make_error("Invalid symbol " + symbol_text(text[i], i));
        // The unsigned shift drops high bits without harm, because fewer than 14 low bits are ever
        // read.
        buffer = buffer << 6 | static_cast<std::uint32_t>(value);
        bits += 6;
        // Worked example "TQ": T=19 sets bits to 6, then Q=16 makes the buffer 1232 with bits at
        // 12, so 1232>>4 = 77 gives "M", and the leftover 4 bits (1232&15) are 0.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(buffer >> bits & 0xFF);
        }
    }
    // The bits left over after the last whole byte must be zero, or two
    // different texts would decode to the same bytes.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return make_error("Invalid last symbol " + symbol_text(text.back(), text.size() - 1));
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandardAlphabet, true); }

Result<std::string> base64_decode(std::string_view text) {
    // The padded form always comes in groups of four, so any other length fails before padding is
    // looked at.
    if (text.size() % 4 != 0)
        return make_error("Invalid input length");
    std::size_t padding = 0;
    // At most two trailing "=" count as padding. A third "=" stays in the data and fails below, as
    // it does in "A===".
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    const std::string_view data = text.substr(0, text.size() - padding);
    // Any "=" still in the data means padding before the end.
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '=')
            return make_error("Invalid padding");
    }
    return decode_symbols(data, kStandardAlphabet);
}

std::string base64url_encode_unpadded(std::string_view bytes) { return encode(bytes, kUrlSafeAlphabet, false); }

Result<std::string> base64url_decode_unpadded(std::string_view text) {
    // The unpadded form has no length rule of its own; decode_symbols refuses only a single
    // leftover symbol.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=')
            return make_error("Invalid padding");
    }
    return decode_symbols(text, kUrlSafeAlphabet);
}

}  // namespace qv::platform
