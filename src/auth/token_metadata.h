#pragma once

// The records of the token vault: the metadata item that describes the stored
// token set, the token set as read back, and the user's claims from the ID
// token.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json.h"

namespace qv::auth {

struct TokenMetadata {
    std::uint64_t expires_at = 0;  // seconds since the Unix epoch
    std::string token_type;
    std::optional<std::string> scopes;  // always written as null
    std::uint64_t access_token_chunks = 0;
    std::uint64_t id_token_chunks = 0;

    bool operator==(const TokenMetadata&) const = default;
};

// Compact JSON with the keys in field order:
// {"expires_at":..,"token_type":"..","scopes":null,"access_token_chunks":..,"id_token_chunks":..}
std::string write_token_metadata(const TokenMetadata& metadata);
// Keys in any order, unknown keys skipped, a key given twice refused;
// "expires_at" and "token_type" required, the chunk counts read 0 when absent.
Result<TokenMetadata> read_token_metadata(std::string_view text);

struct StoredTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> id_token;
    TokenMetadata metadata;
};

struct UserInfo {
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> preferred_username;
    std::optional<std::string> oid;

    bool operator==(const UserInfo&) const = default;
};

// The four keys in field order, null for an absent value.
core::Json user_info_to_json(const UserInfo& info);
// From the ID token's payload: every key optional and nullable, other claims
// skipped, a key given twice refused.
Result<UserInfo> read_user_info(std::string_view text);

}  // namespace qv::auth
