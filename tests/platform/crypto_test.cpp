/*
 * Checks the platform crypto helpers: SHA-256 against fixed digests, random_bytes for length and
 * variation, and the standard and URL-safe unpadded base64 codecs. The codecs are checked for
 * round trips, for keeping their alphabets apart, and for strict refusal of loose input with exact
 * error messages. The tests share no state. The hex helper turns a digest into text so it can be
 * compared with the expected strings.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace qv::platform {
namespace {

// Reinterprets the digest's bytes as chars so they can be viewed as a string_view for hex_encode.
std::string hex(const Sha256Digest& digest) {
    return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

TEST(Crypto, Sha256MatchesFipsExamples) {
    EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, RandomBytesHaveTheLengthAndDiffer) {
    auto a = random_bytes(32);
    auto b = random_bytes(32);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->size(), 32u);
    // Two equal 32-byte draws would point at a fixed or repeating source.
    EXPECT_NE(*a, *b);
    // A request for zero bytes succeeds and gives an empty string; it is not an error.
    EXPECT_EQ(random_bytes(0).value(), "");
}

TEST(Crypto, Base64RoundTripsRfc4648Vectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(plain), encoded);
        EXPECT_EQ(base64_decode(encoded).value(), plain) << encoded;
        // The unpadded form is the padded one with trailing '=' removed, for example "Zg=="
        // becomes "Zg".
        std::string unpadded = encoded;
        while (!unpadded.empty() && unpadded.back() == '=')
            unpadded.pop_back();
        EXPECT_EQ(base64url_encode_unpadded(plain), unpadded);
        EXPECT_EQ(base64url_decode_unpadded(unpadded).value(), plain) << unpadded;
    }
}

TEST(Crypto, TheTwoAlphabetsDifferInTwoSymbols) {
    // The three bytes split into the 6-bit values 62, 63, 62, 63, which are exactly the two
    // positions where the alphabets differ.
    const std::string bytes("\xfb\xff\xbf", 3);
    EXPECT_EQ(base64_encode(bytes), "+/+/");
    EXPECT_EQ(base64url_encode_unpadded(bytes), "-_-_");
    // Each decoder refuses the other alphabet's two symbols.
    EXPECT_FALSE(base64url_decode_unpadded("+/+/").ok());
    EXPECT_FALSE(base64_decode("-_-_").ok());
}

TEST(Crypto, StrictDecodingRefusesLooseInput) {
    // Each of these has a lenient reading that other decoders accept.
    for (const std::string text : {"Zg==", "Zg=", "Zm8=", "Z", "Zh", "Zm9=v", "Zm 9v", "Zm9v\n"}) {
        EXPECT_FALSE(base64url_decode_unpadded(text).ok()) << text;
    }
    // The padded decoder refuses a missing or short pad, nonzero trailing bits, '=' before the
    // end, whitespace, and two padded groups joined together.
    for (const std::string text : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "====", "Zm9v Zg==", "Zg==Zg=="}) {
        EXPECT_FALSE(base64_decode(text).ok()) << text;
    }
    // In "Zh", 'h' (symbol 104) leaves nonzero bits after the last whole byte, and it sits at
    // offset 1.
    EXPECT_EQ(base64url_decode_unpadded("Zh").error().message, "Invalid last symbol 104, offset 1");
    EXPECT_EQ(base64url_decode_unpadded("Zg=").error().message, "Invalid padding");
    EXPECT_EQ(base64url_decode_unpadded("Z").error().message, "Invalid input length");
}

}  // namespace
}  // namespace qv::platform
