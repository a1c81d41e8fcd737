/*
 * Produces the random texts and the S256 challenge of a sign-in, from the platform's random bytes,
 * SHA-256 and unpadded base64url.
 */
#include "auth/pkce.h"

#include "platform/crypto.h"

namespace qv::auth {

Result<std::string> generate_random_string(std::size_t length) {
    QV_TRY(const std::string bytes, platform::random_bytes(length));
    std::string text = platform::base64url_encode_unpadded(bytes);
    // Base64url yields about four characters per three bytes, so cutting to length keeps a prefix;
    // for example, 32 bytes give 43 characters, cut to 32.
    text.resize(length);
    return text;
}

std::string code_challenge_for(std::string_view code_verifier) {
    const auto digest = platform::sha256(code_verifier);
    return platform::base64url_encode_unpadded(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace qv::auth
