#include "platform/unicode_case.h"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

TEST(UnicodeCase, UpperCasingIsFullAndLocaleIndependent) {
    EXPECT_EQ(unicode_upper("stra\xC3\x9F" "e"), "STRASSE");
    // Root locale: "i" becomes "I", not the Turkish dotted capital.
    EXPECT_EQ(unicode_upper("patchi"), "PATCHI");
    EXPECT_EQ(unicode_upper(""), "");
}

}  // namespace
}  // namespace qv::platform
