#pragma once

// PKCE (RFC 7636, method S256) values and the random texts of a sign-in.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::auth {

// The first `length` characters of the unpadded base64url form of `length`
// secure random bytes: ASCII letters, digits, "-" and "_" only.
Result<std::string> generate_random_string(std::size_t length);

// base64url without padding of SHA-256 over the verifier's bytes.
std::string code_challenge_for(std::string_view code_verifier);

}  // namespace qv::auth
