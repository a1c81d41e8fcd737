/*
 * Checks the PKCE helpers: the challenge derived from a known verifier, and the length, alphabet
 * and spread of generated random strings.
 */
#include "auth/pkce.h"

#include <gtest/gtest.h>

#include <set>

namespace qv::auth {
namespace {

// True when every character is one of the 64 allowed (62 letters and digits plus '-' and '_'); an
// empty string passes.
bool url_safe(const std::string& text) {
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    }
    return true;
}

// RFC 7636, appendix B.
TEST(Pkce, ChallengeOfTheRfcExampleVerifier) {
    EXPECT_EQ(code_challenge_for("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, RandomStringsHaveTheLengthAndAlphabetAndDiffer) {
    for (const std::size_t length : {0u, 1u, 32u, 43u, 128u}) {
        std::set<std::string> seen;
        for (int i = 0; i < 5; ++i) {
            auto text = generate_random_string(length);
            ASSERT_TRUE(text.ok());
            EXPECT_EQ(text->size(), length);
            EXPECT_TRUE(url_safe(*text)) << *text;
            seen.insert(*text);
        }
        // Distinctness is required only from 32 characters up: five empty strings are always
        // equal, and one-character strings drawn from 64 symbols can repeat.
        if (length >= 32) {
            EXPECT_EQ(seen.size(), 5u);
        }
    }
}

}  // namespace
}  // namespace qv::auth
