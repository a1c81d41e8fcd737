// Patterns written into the program: each compiles, and one that does not
// stops the process with the failure text its command documents.
#include <gtest/gtest.h>

#include "storage/constant_pattern.h"
#include "storage/listing_parser.h"

namespace qv::storage {
namespace {

TEST(ConstantPatternDeathTest, TheProgramsPatternsCompileAndABrokenOneStopsWithItsText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ConstantPattern digits(kSizeDigitsPattern, kSizeDigitsFailure);
    EXPECT_TRUE(digits.re2().ok());
    EXPECT_DEATH(ConstantPattern("\\p{Nd", kSizeDigitsFailure), "^Size regex error: .+");
}

}  // namespace
}  // namespace qv::storage
