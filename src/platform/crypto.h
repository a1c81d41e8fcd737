#pragma once

// SHA-256, a cryptographically strong random source and the RFC 4648
// encodings (hexadecimal and Base64).
// Digest and randomness come from OpenSSL's libcrypto; the Base64 codecs are
// our own because OpenSSL's decoder is lenient (it skips white space and
// accepts missing or stray padding), and the callers need strict readings.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// FIPS 180-4 SHA-256 of the bytes.
Sha256Digest sha256(std::string_view bytes);

// `count` bytes from OpenSSL's DRBG (seeded from the operating system and
// kept per thread). Fails only when the generator cannot be seeded.
Result<std::string> random_bytes(std::size_t count);

// Lower-case hexadecimal (RFC 4648 section 8, lower-case digits), two
// digits a byte.
std::string hex_encode(std::string_view bytes);

// Standard alphabet (RFC 4648 section 4) with "=" padding.
std::string base64_encode(std::string_view bytes);
// Strict: the length is a multiple of 4, padding only at the end and only
// where needed, no character outside the alphabet, no non-zero trailing bits.
Result<std::string> base64_decode(std::string_view text);

// URL-safe alphabet (RFC 4648 section 5) without padding.
std::string base64url_encode_unpadded(std::string_view bytes);
// Strict unpadded reading: "=" anywhere, a character outside the URL-safe
// alphabet, a single leftover character or non-zero trailing bits fail.
Result<std::string> base64url_decode_unpadded(std::string_view text);

}  // namespace qv::platform
