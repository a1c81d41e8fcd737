#pragma once

// The keychain vault of the host's own token set. Access and ID tokens are
// kept in chunks of at most TOKEN_CHUNK_SIZE characters, the refresh token
// whole, and a metadata item records the chunk counts and the expiry.
// Nothing is cached in memory: every operation goes to the keychain.
//
// Every public operation holds the vault lock of the host state once, for
// the whole operation, so two overlapping stores, or a store and a clear, can
// never leave chunks of two different tokens under one metadata item, and a
// read never joins chunks of two tokens.
//
// Progress lines go to the log stream (standard output in the host), each
// beginning with "🔐 [token_storage] ". They carry key names, counts,
// indexes, lengths and keychain error descriptions, never token text.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "auth/token_metadata.h"
#include "base/result.h"

namespace qv::platform {
class Keychain;
class Clock;
}  // namespace qv::platform

namespace qv::core {
class HostState;
}

namespace qv::auth {

inline constexpr std::string_view TOKEN_STORAGE_SERVICE = "TheQuorvendDesktop";
// Characters (Unicode scalar values) per chunk; a UTF-8 sequence is never split.
inline constexpr std::size_t TOKEN_CHUNK_SIZE = 1200;
// The access token counts as expired this many seconds before its expiry.
inline constexpr std::uint64_t TOKEN_EXPIRY_MARGIN_SECS = 300;

inline constexpr std::string_view kAccessTokenKey = "access_token";
inline constexpr std::string_view kIdTokenKey = "id_token";
inline constexpr std::string_view kRefreshTokenAccount = "refresh_token";
inline constexpr std::string_view kTokenMetadataAccount = "token_metadata";

// The account of chunk `index` of `key`: the key itself for 0, else key_index.
std::string chunk_account(std::string_view key, std::uint64_t index);

class TokenStorage {
public:
    // `log` receives the progress lines; the host passes standard output.
    // Every vault of one process shares the vault lock of `host_state`.
    TokenStorage(platform::Keychain& keychain, const platform::Clock& clock, std::ostream& log,
                 core::HostState& host_state);

    // Writes a new token set. The old metadata is removed first and the new
    // metadata written last, so a store that fails part-way leaves no
    // metadata and nothing reads as a valid token set. Without a refresh
    // token the stored one stays; without an ID token the stored ID token
    // stays and keeps its chunk count.
    Status store_tokens(std::string_view access_token, const std::optional<std::string>& refresh_token,
                        const std::optional<std::string>& id_token, std::uint64_t expires_in,
                        std::string_view token_type);
    Result<StoredTokens> get_tokens();
    Result<std::string> get_id_token();
    Result<TokenMetadata> get_token_metadata();
    // True while the metadata reads and now < expires_at - TOKEN_EXPIRY_MARGIN_SECS.
    bool has_valid_tokens();
    // Removes every chunk, the refresh token and the metadata; never fails.
    void clear_tokens();
    Result<UserInfo> get_user_info();

    // Inner operations of the ones above. Storing also removes the chunks
    // above the new count that an earlier, longer token left.
    Result<std::uint64_t> store_chunked_token(std::string_view key, std::string_view token);
    Result<std::string> get_chunked_token(std::string_view key, std::uint64_t count);

private:
    // The operations above with the vault lock already held.
    Result<std::uint64_t> store_chunks(std::string_view key, std::string_view token);
    Result<std::string> read_chunks(std::string_view key, std::uint64_t count);
    // Removes max(count, 1) chunks and any further ones that follow them.
    void delete_chunks(std::string_view key, std::uint64_t count);
    Result<TokenMetadata> read_metadata();
    Result<std::string> read_id_token();
    // Removes chunks from index `from` on until one is missing.
    void delete_chunks_from(std::string_view key, std::uint64_t from);

    std::uint64_t now() const;
    void print(std::string_view line);

    platform::Keychain& m_keychain;
    const platform::Clock& m_clock;
    std::ostream& m_log;
    core::HostState& m_host_state;
};

}  // namespace qv::auth
