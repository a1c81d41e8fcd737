// The vault against the real Secret Service (gnome-keyring in the private
// D-Bus session of scripts/with-test-services.sh), inspected with secret-tool.
#include "auth/token_storage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "auth/auth_fixtures.h"
#include "core/host_state.h"
#include "platform/utf8.h"

namespace qv::auth {
namespace {

using test::clear_vault_items;
using test::FailingSetKeychain;
using test::long_token;
using test::make_id_token;
using test::required_env;
using test::secret_lookup;
using test::vault_accounts;

// The keychain's message for an absent item; vault errors append it after their own prefix.
constexpr std::string_view kMissing = "No matching entry found in secure storage";

// Splits text on newlines. getline drops each newline, so text that ends in one gives no empty
// last entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Each vault() call builds a fresh TokenStorage over the same Secret Service keychain, hand-set
// clock, log and host state. What a test sees was therefore read back from storage rather than
// kept in one object.
class TokenStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        required_env("DBUS_SESSION_BUS_ADDRESS");
        clear_vault_items();
    }
    void TearDown() override { clear_vault_items(); }

    TokenStorage vault() { return TokenStorage(*keychain, clock, log, host_state); }
    // Writes a raw item under the vault's service, bypassing TokenStorage, to set up states the
    // vault would not write itself.
    void put(const std::string& account, const std::string& secret) {
        ASSERT_TRUE(keychain->set(TOKEN_STORAGE_SERVICE, account, secret).ok());
    }

    std::unique_ptr<platform::Keychain> keychain = platform::make_secret_service_keychain();
    // The clock starts at 1'700'000'000 seconds and moves only when set, so a 3600-second lifetime
    // gives expires_at 1'700'003'600.
    test::HandClock clock{std::chrono::seconds(1'700'000'000)};
    std::ostringstream log;
    core::HostState host_state;
};

// Chunks hold at most 1200 characters, not bytes. 2500 ASCII characters give 1200, 1200 and 100,
// while 1200 three-byte euro signs (3600 bytes) still fit in one chunk. With 1199 letters and then
// a four-byte emoji, chunk 0 ends after the emoji and 'e' goes alone into chunk 1.
TEST_F(TokenStorageTest, ChunkCountsAndBoundaries) {
    struct Case {
        std::string token;
        std::vector<std::size_t> chunk_chars;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, one character
    const Case cases[] = {
        {std::string(2500, 'a'), {1200, 1200, 100}},
        {std::string(1200, 'b'), {1200}},
        {std::string(1201, 'c'), {1200, 1}},
        {repeat("\xE2\x82\xAC", 1200), {1200}},  // 3600 bytes, still one chunk
        {repeat("\xE2\x82\xAC", 1201), {1200, 1}},
        {std::string(1199, 'd') + emoji + "e", {1200, 1}},
    };
    for (const auto& c : cases) {
        // Cleared per case so that a chunk left by a longer earlier token cannot satisfy the
        // absence check below.
        clear_vault_items();
        auto count = vault().store_chunked_token("access_token", c.token);
        ASSERT_TRUE(count.ok()) << count.error().message;
        EXPECT_EQ(*count, c.chunk_chars.size());
        std::string joined;
        for (std::size_t i = 0; i < c.chunk_chars.size(); ++i) {
            const auto chunk = secret_lookup(chunk_account("access_token", i));
            ASSERT_TRUE(chunk) << "chunk " << i;
            // Each chunk must be valid UTF-8 on its own, and clean_utf8 leaving its size unchanged
            // confirms that no byte had to be replaced.
            EXPECT_TRUE(platform::is_valid_utf8(*chunk)) << "chunk " << i << " splits a character";
            EXPECT_EQ(platform::clean_utf8(*chunk).size(), chunk->size());
            joined += *chunk;
        }
        EXPECT_EQ(joined, c.token);
        // The item after the last chunk must not exist.
        EXPECT_FALSE(secret_lookup(chunk_account("access_token", c.chunk_chars.size())));
        // Reading needs the chunk count that storing returned.
        EXPECT_EQ(vault().get_chunked_token("access_token", *count).value(), c.token);
    }
}

TEST_F(TokenStorageTest, ProgressLinesCountCharactersAndNeverHoldTheToken) {
    // 1203 characters but 3603 bytes. The log counts characters, and the tail xyz would show if
    // any token text were logged.
    const std::string token = repeat("\xE2\x82\xAC", 1200) + "xyz";
    ASSERT_TRUE(vault().store_chunked_token("id_token", token).ok());
    EXPECT_EQ(lines_of(log.str()), (std::vector<std::string>{
                                       "🔐 [token_storage] Storing token for key 'id_token' with 1203 chars (max chunk: 1200)",
                                       "🔐 [token_storage] Token split into 2 chunks",
                                       "🔐 [token_storage] Storing chunk 0 with 1200 chars",
                                       "🔐 [token_storage] Successfully stored chunk 0",
                                       "🔐 [token_storage] Storing chunk 1 with 3 chars",
                                       "🔐 [token_storage] Successfully stored chunk 1",
                                       "🔐 [token_storage] All 2 chunks stored successfully",
                                   }));
    EXPECT_EQ(log.str().find("xyz"), std::string::npos);
}

TEST_F(TokenStorageTest, EmptyTokenWritesNoItem) {
    // An empty token is split into zero chunks and writes no item at all.
    auto count = vault().store_chunked_token("access_token", "");
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, 0u);
    EXPECT_TRUE(vault_accounts().empty());
    EXPECT_EQ(lines_of(log.str()), (std::vector<std::string>{
                                       "🔐 [token_storage] Storing token for key 'access_token' with 0 chars (max chunk: 1200)",
                                       "🔐 [token_storage] Token split into 0 chunks",
                                       "🔐 [token_storage] All 0 chunks stored successfully",
                                   }));
    // Reading always asks for the first item.
    EXPECT_EQ(vault().get_chunked_token("access_token", 0).error().message,
              "Failed to retrieve token chunk 0: " + std::string(kMissing));
}

// 3000 characters take three access chunks and 1300 take two, so the second store must delete
// access_token_2. Chunk 0 uses the bare key, and later chunks add _1, _2.
TEST_F(TokenStorageTest, AShorterTokenLeavesNoChunkOfTheLongerOne) {
    const std::string longer = long_token(3000, 'L');
    const std::string shorter = long_token(1300, 'S');
    ASSERT_TRUE(vault().store_tokens(longer, std::nullopt, std::nullopt, 3600, "Bearer").ok());
    EXPECT_TRUE(secret_lookup("access_token_2"));
    ASSERT_TRUE(vault().store_tokens(shorter, std::nullopt, std::nullopt, 3600, "Bearer").ok());
    EXPECT_EQ(vault_accounts(), (std::set<std::string>{"access_token", "access_token_1", "token_metadata"}));
    EXPECT_EQ(vault().get_tokens()->access_token, shorter);
    // An empty token removes every earlier chunk too.
    ASSERT_TRUE(vault().store_tokens("", std::nullopt, std::nullopt, 3600, "Bearer").ok());
    EXPECT_EQ(vault_accounts(), (std::set<std::string>{"token_metadata"}));
}

TEST_F(TokenStorageTest, StoreAndReadAWholeTokenSet) {
    const std::string access = long_token(2500, 'a');
    const std::string refresh = long_token(1500, 'r');
    // The padding makes the ID token span several chunks.
    const std::string id = make_id_token(R"({"name":"Ada","email":"ada@example.test","oid":"o-1","pad":")" +
                                         std::string(1800, 'p') + "\"}");
    ASSERT_TRUE(vault().store_tokens(access, refresh, id, 3600, "Bearer").ok());

    // The fields come in fixed order, and the ID chunk count is the ceiling of its length over
    // 1200.
    EXPECT_EQ(secret_lookup("token_metadata"),
              R"({"expires_at":1700003600,"token_type":"Bearer","scopes":null,"access_token_chunks":3,"id_token_chunks":)" +
                  std::to_string((id.size() + 1199) / 1200) + "}");
    // The refresh token is kept as one item, even at 1500 characters, unlike the chunked access
    // and ID tokens.
    EXPECT_EQ(secret_lookup("refresh_token"), refresh);
    auto stored = vault().get_tokens();
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    EXPECT_EQ(stored->access_token, access);
    EXPECT_EQ(stored->refresh_token, refresh);
    EXPECT_EQ(stored->id_token, id);
    EXPECT_EQ(stored->metadata.expires_at, 1'700'003'600u);
    auto info = vault().get_user_info();
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info.value(), (UserInfo{"Ada", "ada@example.test", std::nullopt, "o-1"}));

    // The log must hold none of the first 40 characters of any token.
    for (const auto& secret : {access.substr(0, 40), refresh.substr(0, 40), id.substr(0, 40)})
        EXPECT_EQ(log.str().find(secret), std::string::npos);
}

TEST_F(TokenStorageTest, WithoutRefreshOrIdTokenTheStoredOnesStayWhole) {
    const std::string id = make_id_token(R"({"preferred_username":"p","oid":"o","pad":")" + std::string(2000, 'q') + "\"}");
    // The second store, which has no refresh or ID token, must leave the stored ones in place.
    ASSERT_TRUE(vault().store_tokens("first", "refresh-1", id, 3600, "Bearer").ok());
    ASSERT_TRUE(vault().store_tokens("second", std::nullopt, std::nullopt, 3600, "Bearer").ok());
    auto stored = vault().get_tokens();
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->access_token, "second");
    EXPECT_EQ(stored->refresh_token, "refresh-1");
    // The multi-chunk ID token keeps its count, so it is read whole.
    EXPECT_EQ(stored->id_token, id);
    EXPECT_EQ(core::to_json_text(user_info_to_json(vault().get_user_info().value())),
              R"({"name":null,"email":null,"preferred_username":"p","oid":"o"})");
}

TEST_F(TokenStorageTest, NoIdTokenEverStored) {
    ASSERT_TRUE(vault().store_tokens("a", std::nullopt, std::nullopt, 3600, "Bearer").ok());
    // With no ID token the count is 0. get_id_token still asks for chunk 0 and fails, while
    // get_tokens reports the ID token as absent.
    EXPECT_EQ(vault().get_token_metadata()->id_token_chunks, 0u);
    const std::string missing_chunk = "Failed to retrieve token chunk 0: " + std::string(kMissing);
    EXPECT_EQ(vault().get_id_token().error().message, missing_chunk);
    EXPECT_EQ(vault().get_user_info().error().message, missing_chunk);
    EXPECT_FALSE(vault().get_tokens()->id_token);
}

TEST_F(TokenStorageTest, MetadataReadRules) {
    EXPECT_EQ(vault().get_token_metadata().error().message,
              "Failed to retrieve token metadata: " + std::string(kMissing));
    // Missing metadata means no valid tokens rather than an error.
    EXPECT_FALSE(vault().has_valid_tokens());
    // No metadata and no access token: the chunk error comes first.
    EXPECT_EQ(vault().get_tokens().error().message, "Failed to retrieve token chunk 0: " + std::string(kMissing));
    // With an access item but no metadata, the metadata error now surfaces.
    put("access_token", "a");
    EXPECT_EQ(vault().get_tokens().error().message, "Failed to retrieve token metadata: " + std::string(kMissing));

    // Metadata without chunk counts reads them as 0, yet the access token is still read from chunk
    // 0.
    put("token_metadata", R"({"token_type":"Bearer","expires_at":1700001000,"other":1})");
    auto metadata = vault().get_token_metadata();
    ASSERT_TRUE(metadata.ok()) << metadata.error().message;
    EXPECT_EQ(metadata->access_token_chunks, 0u);
    EXPECT_EQ(vault().get_tokens()->access_token, "a");

    put("token_metadata", R"({"expires_at":1700001000,"expires_at":1,"token_type":"Bearer"})");
    // Reader errors come back after the vault's own prefix.
    EXPECT_EQ(vault().get_token_metadata().error().message, "Failed to deserialize metadata: duplicate field `expires_at`");
    // Unreadable metadata also makes the tokens count as invalid.
    EXPECT_FALSE(vault().has_valid_tokens());
    put("token_metadata", R"({"expires_at":1e999,"token_type":"Bearer"})");
    EXPECT_EQ(vault().get_token_metadata().error().message,
              "Failed to deserialize metadata: number overflow parsing '1e999'");
    put("token_metadata", "not json");
    EXPECT_EQ(vault().get_token_metadata().error().message.rfind("Failed to deserialize metadata: ", 0), 0u);
}

// Tokens count as valid only while now is more than 300 seconds before expires_at. At 301 seconds
// before they pass; at 300 they fail.
TEST_F(TokenStorageTest, ValidityEndsThreeHundredSecondsEarly) {
    ASSERT_TRUE(vault().store_tokens("a", std::nullopt, std::nullopt, 1000, "Bearer").ok());
    const std::int64_t expires_at = 1'700'001'000;
    clock.set(std::chrono::seconds(expires_at - 301));
    EXPECT_TRUE(vault().has_valid_tokens());
    clock.set(std::chrono::seconds(expires_at - 300));
    EXPECT_FALSE(vault().has_valid_tokens());

    // A lifetime of 300 seconds or less is never valid, even at the epoch.
    clock.set(std::chrono::seconds(0));
    // With the clock at 0 and a lifetime of 300, expires_at is 300, and the 300-second margin
    // leaves no valid moment.
    ASSERT_TRUE(vault().store_tokens("a", std::nullopt, std::nullopt, 300, "Bearer").ok());
    EXPECT_FALSE(vault().has_valid_tokens());
}

// Now plus the largest u64 lifetime saturates at the largest u64. The tokens stay valid instead of
// the sum wrapping to a small expiry in the past.
TEST_F(TokenStorageTest, ExpiryStopsAtTheLargestValueInsteadOfWrapping) {
    ASSERT_TRUE(vault().store_tokens("a", std::nullopt, std::nullopt, 18446744073709551615u, "Bearer").ok());
    EXPECT_EQ(vault().get_token_metadata()->expires_at, 18446744073709551615u);
    EXPECT_TRUE(vault().has_valid_tokens());
}

// The existing set is valid first. Each case then makes one write of a new set fail, and
// afterwards no metadata may remain, so neither has_valid_tokens nor get_tokens accepts the old
// set or the half-written one.
TEST_F(TokenStorageTest, AFailedStoreLeavesNothingThatReadsAsValid) {
    ASSERT_TRUE(vault().store_tokens(long_token(3000, 'o'), "old-refresh", std::nullopt, 3600, "Bearer").ok());
    ASSERT_TRUE(vault().has_valid_tokens());

    struct Case {
        std::string failing_account;
        std::string error;
    };
    // The ID token goes through chunking, so its failure reads as chunk 0.
    const Case cases[] = {
        {"access_token_1", "Failed to store token chunk 1: simulated write failure"},
        {"refresh_token", "Failed to store refresh token: simulated write failure"},
        {"id_token", "Failed to store token chunk 0: simulated write failure"},
        {"token_metadata", "Failed to store token metadata: simulated write failure"},
    };
    for (const auto& c : cases) {
        // Writes to the named account fail with the message simulated write failure, as the
        // expected errors show.
        FailingSetKeychain failing(*keychain, {c.failing_account});
        std::ostringstream failing_log;
        TokenStorage broken(failing, clock, failing_log, host_state);
        auto stored = broken.store_tokens(long_token(2500, 'n'), "new-refresh", "h.p.s", 3600, "Bearer");
        ASSERT_FALSE(stored.ok()) << c.failing_account;
        EXPECT_EQ(stored.error().message, c.error);
        // Chunk failures also leave an ERROR line in the log.
        if (c.error.find("chunk") != std::string::npos) {
            EXPECT_NE(failing_log.str().find("🔐 [token_storage] ERROR storing chunk"), std::string::npos);
        }
        EXPECT_FALSE(secret_lookup("token_metadata")) << c.failing_account;
        EXPECT_FALSE(vault().has_valid_tokens()) << c.failing_account;
        EXPECT_FALSE(vault().get_tokens().ok()) << c.failing_account;
    }
}

TEST_F(TokenStorageTest, ClearLeavesNothingBehind) {
    const std::string id = make_id_token(R"({"pad":")" + std::string(3000, 'x') + "\"}");
    ASSERT_TRUE(vault().store_tokens(long_token(3700, 'a'), "refresh", id, 3600, "Bearer").ok());
    // 3700 characters give four access chunks, plus the refresh item, the metadata and at least
    // three ID chunks.
    EXPECT_GE(vault_accounts().size(), 8u);
    vault().clear_tokens();
    EXPECT_TRUE(vault_accounts().empty());
    EXPECT_FALSE(vault().has_valid_tokens());

    // With the metadata lost, every chunk still goes.
    ASSERT_TRUE(vault().store_tokens(long_token(3700, 'a'), "refresh", id, 3600, "Bearer").ok());
    // With the metadata gone there are no chunk counts, yet clearing still removes every chunk.
    ASSERT_TRUE(keychain->remove(TOKEN_STORAGE_SERVICE, "token_metadata").ok());
    vault().clear_tokens();
    EXPECT_TRUE(vault_accounts().empty());
    vault().clear_tokens();  // nothing to clear is fine
}

TEST_F(TokenStorageTest, UserInfoFailures) {
    struct Case {
        std::string id_token;
        std::string error_prefix;
    };
    // Only tokens of exactly three dot-separated parts pass the format check, whose message has
    // nothing appended. The payload must be unpadded base64url, so a trailing = or a + fails to
    // decode, as does a one-character payload. Invalid UTF-8 fails parsing, and a wrong type fails
    // deserializing.
    const Case cases[] = {
        {"onlyone.dot", "Invalid ID token format"},
        {"a.b.c.d", "Invalid ID token format"},
        {"h." + test::b64url(R"({"name":"x"})") + "=.s", "Failed to decode ID token: "},
        {"h.e30=.s", "Failed to decode ID token: "},
        {"h.e3+.s", "Failed to decode ID token: "},
        {"h.e.s", "Failed to decode ID token: "},
        {"h." + test::b64url("{\"name\":\"\xFF\"}") + ".s", "Failed to parse ID token payload: "},
        {"h." + test::b64url(R"({"name":42})") + ".s", "Failed to deserialize user info: "},
        {"h." + test::b64url("[1]") + ".s", "Failed to deserialize user info: "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(vault().store_tokens("a", std::nullopt, c.id_token, 3600, "Bearer").ok());
        auto info = vault().get_user_info();
        ASSERT_FALSE(info.ok()) << c.id_token;
        EXPECT_EQ(info.error().message.rfind(c.error_prefix, 0), 0u) << c.id_token << ": " << info.error().message;
        if (c.error_prefix == "Invalid ID token format") {
            EXPECT_EQ(info.error().message, c.error_prefix);
        }
    }
    // Expiry is not looked at; the empty payload object gives four nulls.
    clock.set(std::chrono::seconds(1'900'000'000));
    ASSERT_TRUE(vault().store_tokens("a", std::nullopt, "h.e30.s", 0, "Bearer").ok());
    EXPECT_EQ(vault().get_user_info().value(), UserInfo{});
}

// Two writers alternate a three-chunk and a two-chunk token while a reader loops. Each thread
// builds its own TokenStorage and shares the keychain and host state. Every successful read must
// be one whole token, never chunks of both.
TEST_F(TokenStorageTest, OverlappingStoresAndReadsNeverMixTwoTokens) {
    const std::string one = long_token(3500, '1');
    const std::string two = long_token(1300, '2');
    ASSERT_TRUE(vault().store_tokens(one, std::nullopt, std::nullopt, 3600, "Bearer").ok());
    std::atomic<bool> mixed = false;
    std::atomic<int> reads = 0;
    auto writer = [&](const std::string& token) {
        for (int i = 0; i < 6; ++i) {
            std::ostringstream quiet;
            TokenStorage own(*keychain, clock, quiet, host_state);
            (void)own.store_tokens(token, std::nullopt, std::nullopt, 3600, "Bearer");
        }
    };
    std::thread a(writer, one), b(writer, two);
    std::thread reader([&] {
        for (int i = 0; i < 20; ++i) {
            std::ostringstream quiet;
            TokenStorage own(*keychain, clock, quiet, host_state);
            // Reads that fail during a store are allowed; only successful ones are checked.
            if (auto stored = own.get_tokens()) {
                ++reads;
                if (stored->access_token != one && stored->access_token != two)
                    mixed = true;
            }
        }
    });
    a.join();
    b.join();
    reader.join();
    EXPECT_FALSE(mixed);
    // At least one read must succeed, or the mixing check would prove nothing.
    EXPECT_GT(reads.load(), 0);
    const auto last = vault().get_tokens();
    ASSERT_TRUE(last.ok());
    EXPECT_TRUE(last->access_token == one || last->access_token == two);
    // Whichever token was stored last, the item after its last chunk must be gone.
    const std::size_t chunks = last->access_token == one ? 3 : 2;
    EXPECT_FALSE(secret_lookup(chunk_account("access_token", chunks)));
}

}  // namespace
}  // namespace qv::auth
