/*
 * Keeps the signed-in token set in the keychain under one service: each long token is cut into
 * chunks stored under key, key_1, key_2 and so on, the refresh token sits in one account, and a
 * metadata item holds the expiry and the chunk counts needed to read the chunks back. Each public
 * method takes the host state's vault lock and calls unlocked helpers (store_chunks, read_chunks,
 * read_metadata, read_id_token), which expect the lock to be held already. store_tokens removes
 * the metadata before writing chunks and writes new metadata last, and readers size their chunk
 * reads from it.
 */
#include "auth/token_storage.h"

#include <limits>
#include <ostream>
#include <vector>

#include "core/host_state.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/keychain.h"
#include "platform/utf8.h"

namespace qv::auth {

namespace {

constexpr std::string_view kPrefix = "🔐 [token_storage] ";

// A byte of the form 10xxxxxx continues a UTF-8 sequence; in é (0xC3 0xA9) only 0xC3 starts a
// character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts lead bytes, so é counts once; bytes of invalid UTF-8 that are not continuation bytes each
// count as one.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        count += is_continuation(c) ? 0 : 1;
    return count;
}

// Splits at every TOKEN_CHUNK_SIZE-th character boundary, never inside a
// UTF-8 sequence.
std::vector<std::string_view> split_chunks(std::string_view text) {
    std::vector<std::string_view> chunks;
    std::size_t start = 0;
    std::size_t characters = 0;
    // A chunk closes when the next lead byte would be character TOKEN_CHUNK_SIZE + 1; with a size
    // of 3, abcdefg gives abc, def and g.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i]))
            continue;
        if (characters == TOKEN_CHUNK_SIZE) {
            chunks.push_back(text.substr(start, i - start));
            start = i;
            characters = 0;
        }
        ++characters;
    }
    // An empty token yields no chunks, so store_chunks reports a count of 0.
    if (start < text.size())
        chunks.push_back(text.substr(start));
    return chunks;
}

// Describes the first invalid sequence, or nothing for valid UTF-8.
std::optional<std::string> utf8_error(std::string_view s) {
    if (const auto index = platform::first_invalid_utf8(s))
        return "invalid utf-8 sequence from index " + std::to_string(*index);
    return std::nullopt;
}

// Caps at the maximum instead of wrapping: a = max - 5 and b = 10 give max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// Index 0 uses the bare key, so key k spreads over k, k_1, k_2.
std::string chunk_account(std::string_view key, std::uint64_t index) {
    if (index == 0)
        return std::string(key);
    return std::string(key) + "_" + std::to_string(index);
}

TokenStorage::TokenStorage(platform::Keychain& keychain, const platform::Clock& clock, std::ostream& log,
                           core::HostState& host_state)
    : m_keychain(keychain), m_clock(clock), m_log(log), m_host_state(host_state) {}

// A clock before the epoch reads as 0, so the unsigned arithmetic never sees a negative value.
std::uint64_t TokenStorage::now() const {
    const auto seconds = m_clock.unix_seconds();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void TokenStorage::print(std::string_view line) {
    // One write per line, so lines from other threads never land inside it.
    std::string text;
    text.reserve(kPrefix.size() + line.size() + 1);
    text.append(kPrefix).append(line).push_back('\n');
    m_log.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed per line so each line appears as soon as it is printed.
    m_log.flush();
}

Result<std::uint64_t> TokenStorage::store_chunked_token(std::string_view key, std::string_view token) {
    const auto lock = m_host_state.lock_vault();
    return store_chunks(key, token);
}

Result<std::uint64_t> TokenStorage::store_chunks(std::string_view key, std::string_view token) {
    const std::string key_text(key);
    print("Storing token for key '" + key_text + "' with " + std::to_string(character_count(token)) +
          " chars (max chunk: " + std::to_string(TOKEN_CHUNK_SIZE) + ")");
    const auto chunks = split_chunks(token);
    const std::uint64_t count = chunks.size();
    print("Token split into " + std::to_string(count) + " chunks");
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::string_view chunk = chunks[index];
        const std::string index_text = std::to_string(index);
        print("Storing chunk " + index_text + " with " + std::to_string(character_count(chunk)) + " chars");
        const std::string account = chunk_account(key, index);
        QV_TRY_CONTEXT(const auto entry,
                       platform::KeychainEntry::open(m_keychain, std::string(TOKEN_STORAGE_SERVICE), account),
                       "Failed to create keyring entry for " + account);
        // A failed write returns before the cleanup below: chunks before it already hold the new
        // token, and old chunks from this index on stay as they were.
        auto stored = entry.set(chunk);
        if (!stored) {
            print("ERROR storing chunk " + index_text + ": " + stored.error().message);
            return make_error("Failed to store token chunk " + index_text + ": " + stored.error().message);
        }
        print("Successfully stored chunk " + index_text);
    }
    // An earlier, longer token left chunks above the new count; left behind
    // they would be a copy of an old token that nothing ever reads again.
    delete_chunks_from(key, count);
    print("All " + std::to_string(count) + " chunks stored successfully");
    return count;
}

Result<std::string> TokenStorage::get_chunked_token(std::string_view key, std::uint64_t count) {
    const auto lock = m_host_state.lock_vault();
    return read_chunks(key, count);
}

Result<std::string> TokenStorage::read_chunks(std::string_view key, std::uint64_t count) {
    std::string token;
    // A count of 0 still reads one item, the bare key; any chunk that cannot be opened or read
    // fails the whole token.
    const std::uint64_t items = count == 0 ? 1 : count;
    for (std::uint64_t index = 0; index < items; ++index) {
        const std::string account = chunk_account(key, index);
        QV_TRY_CONTEXT(const auto entry,
                       platform::KeychainEntry::open(m_keychain, std::string(TOKEN_STORAGE_SERVICE), account),
                       "Failed to create keyring entry for " + account);
        QV_TRY_CONTEXT(const std::string chunk, entry.get(), "Failed to retrieve token chunk " + std::to_string(index));
        token += chunk;
    }
    return token;
}

void TokenStorage::delete_chunks_from(std::string_view key, std::uint64_t from) {
    // Chunks are always written from index 0 upwards without gaps, so the
    // first missing one ends the run.
    for (std::uint64_t index = from;; ++index) {
        auto entry = platform::KeychainEntry::open(m_keychain, std::string(TOKEN_STORAGE_SERVICE),
                                                   chunk_account(key, index));
        // Stops at the first index that cannot be opened or removed, a missing entry included.
        if (!entry || !entry->remove())
            return;
    }
}

void TokenStorage::delete_chunks(std::string_view key, std::uint64_t count) {
    const std::uint64_t items = count == 0 ? 1 : count;
    // Failures inside the counted range are ignored, so a missing chunk does not stop the rest
    // from being removed.
    for (std::uint64_t index = 0; index < items; ++index) {
        auto entry = platform::KeychainEntry::open(m_keychain, std::string(TOKEN_STORAGE_SERVICE),
                                                   chunk_account(key, index));
        if (entry)
            (void)entry->remove();
    }
    // The metadata may undercount (it was lost, or a store failed after
    // writing more chunks): remove whatever follows as well.
    delete_chunks_from(key, items);
}

Result<TokenMetadata> TokenStorage::get_token_metadata() {
    const auto lock = m_host_state.lock_vault();
    return read_metadata();
}

Result<TokenMetadata> TokenStorage::read_metadata() {
    QV_TRY_CONTEXT(const auto entry,
                   platform::KeychainEntry::open(m_keychain, std::string(TOKEN_STORAGE_SERVICE),
                                                 std::string(kTokenMetadataAccount)),
                   "Failed to create keyring entry");
    QV_TRY_CONTEXT(const std::string text, entry.get(), "Failed to retrieve token metadata");
    QV_TRY_CONTEXT(TokenMetadata metadata, read_token_metadata(text), "Failed to deserialize metadata");
    return metadata;
}

// Write order: remove the metadata, store the access chunks, the refresh token if given, the ID
// chunks if given, then the new metadata. A refresh token or ID token not given leaves the stored
// one in place.
Status TokenStorage::store_tokens(std::string_view access_token, const std::optional<std::string>& refresh_token,
                                  const std::optional<std::string>& id_token, std::uint64_t expires_in,
                                  std::string_view token_type) {
    const auto lock = m_host_state.lock_vault();
    const std::uint64_t stored_at = now();

    // An ID token left in place keeps the chunk count it was stored with, so
    // it is still read back whole.
    std::uint64_t kept_id_chunks = 0;
    if (!id_token) {
        // When the old metadata cannot be read, the kept count is 0, which the readers treat as
        // one chunk.
        if (auto previous = read_metadata())
            kept_id_chunks = previous->id_token_chunks;
    }

    // The old metadata goes first: while new chunks are being written no
    // metadata describes them, so a store that stops part-way leaves nothing
    // that reads as a valid token set.
    QV_TRY_CONTEXT(const auto metadata_entry,
                   platform::KeychainEntry::open(m_keychain, std::string(TOKEN_STORAGE_SERVICE),
                                                 std::string(kTokenMetadataAccount)),
                   "Failed to create keyring entry");
    // A metadata item that is already missing is not an error.
    if (auto removed = metadata_entry.remove(); !removed && !removed.error().no_entry)
        return make_error("Failed to remove token metadata: " + removed.error().message);

    QV_TRY(const std::uint64_t access_chunks, store_chunks(kAccessTokenKey, access_token));

    if (refresh_token) {
        QV_TRY_CONTEXT(const auto entry,
                       platform::KeychainEntry::open(m_keychain, std::string(TOKEN_STORAGE_SERVICE),
                                                     std::string(kRefreshTokenAccount)),
                       "Failed to create keyring entry");
        QV_CHECK_CONTEXT(entry.set(*refresh_token), "Failed to store refresh token");
    }

    std::uint64_t id_chunks = kept_id_chunks;
    if (id_token) {
        QV_TRY(id_chunks, store_chunks(kIdTokenKey, *id_token));
    }

    TokenMetadata metadata;
    // Stored at 1000 with expires_in 3600 gives expires_at 4600.
    metadata.expires_at = saturating_add(stored_at, expires_in);
    metadata.token_type = std::string(token_type);
    metadata.access_token_chunks = access_chunks;
    metadata.id_token_chunks = id_chunks;
    QV_CHECK_CONTEXT(metadata_entry.set(write_token_metadata(metadata)), "Failed to store token metadata");
    return Ok{};
}

Result<StoredTokens> TokenStorage::get_tokens() {
    const auto lock = m_host_state.lock_vault();
    std::uint64_t count = 1;
    // Without readable metadata, or with a count of 0 or 1, a single chunk is read.
    if (auto metadata = read_metadata(); metadata && metadata->access_token_chunks > 1)
        count = metadata->access_token_chunks;
    QV_TRY(std::string access, read_chunks(kAccessTokenKey, count));

    // A missing or unreadable refresh token or ID token reads as empty instead of failing the
    // call.
    std::optional<std::string> refresh;
    if (auto entry = platform::KeychainEntry::open(m_keychain, std::string(TOKEN_STORAGE_SERVICE),
                                                   std::string(kRefreshTokenAccount))) {
        if (auto text = entry->get())
            refresh = std::move(text).value();
    }

    std::optional<std::string> id;
    if (auto text = read_id_token())
        id = std::move(text).value();

    // Metadata is read again here and is required: without it the call fails even when every token
    // chunk read.
    QV_TRY(TokenMetadata metadata, read_metadata());
    return StoredTokens{std::move(access), std::move(refresh), std::move(id), std::move(metadata)};
}

Result<std::string> TokenStorage::get_id_token() {
    const auto lock = m_host_state.lock_vault();
    return read_id_token();
}

Result<std::string> TokenStorage::read_id_token() {
    std::uint64_t count = 1;
    if (auto metadata = read_metadata(); metadata && metadata->id_token_chunks > 1)
        count = metadata->id_token_chunks;
    return read_chunks(kIdTokenKey, count);
}

bool TokenStorage::has_valid_tokens() {
    const auto lock = m_host_state.lock_vault();
    auto metadata = read_metadata();
    if (!metadata)
        return false;
    const std::uint64_t expires_at = metadata->expires_at;
    // With a margin of 300, expires_at 4600 counts as valid only while now is below 4300; an
    // expires_at at or below the margin is never valid.
    const std::uint64_t valid_until = expires_at > TOKEN_EXPIRY_MARGIN_SECS ? expires_at - TOKEN_EXPIRY_MARGIN_SECS : 0;
    return now() < valid_until;
}

void TokenStorage::clear_tokens() {
    const auto lock = m_host_state.lock_vault();
    std::uint64_t access_count = 1;
    std::uint64_t id_count = 1;
    // Counts of 0 from metadata still remove the bare key, since delete_chunks reads 0 as one
    // item, and without metadata one item is assumed; delete_chunks then removes consecutive
    // chunks beyond.
    if (auto metadata = read_metadata()) {
        access_count = metadata->access_token_chunks;
        id_count = metadata->id_token_chunks;
    }
    delete_chunks(kAccessTokenKey, access_count);
    delete_chunks(kIdTokenKey, id_count);
    for (const auto account : {kRefreshTokenAccount, kTokenMetadataAccount}) {
        if (auto entry = platform::KeychainEntry::open(m_keychain, std::string(TOKEN_STORAGE_SERVICE),
                                                       std::string(account)))
            (void)entry->remove();
    }
}

Result<UserInfo> TokenStorage::get_user_info() {
    // get_id_token takes the vault lock itself, so this method takes none of its own.
    QV_TRY(const std::string id_token, get_id_token());
    std::vector<std::string_view> parts;
    std::string_view rest = id_token;
    // Splits at every dot, keeping empty parts, so a.b.c and a..c both give three parts and
    // a.b.c.d gives four.
    for (;;) {
        const auto dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() != 3)
        return make_error("Invalid ID token format");
    // Only the middle part, the payload, is decoded, as base64url without padding.
    QV_TRY_CONTEXT(const std::string payload, platform::base64url_decode_unpadded(parts[1]),
                   "Failed to decode ID token");
    // Checked before the JSON reader so the error names the byte index of the first invalid
    // sequence.
    if (auto invalid = utf8_error(payload))
        return make_error("Failed to parse ID token payload: " + *invalid);
    QV_TRY_CONTEXT(UserInfo info, read_user_info(payload), "Failed to deserialize user info");
    return info;
}

}  // namespace qv::auth
