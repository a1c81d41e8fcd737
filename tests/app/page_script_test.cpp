// The bridge key: fresh random hex at every start, and in the page script
// the window injects.
#include <gtest/gtest.h>

#include <string>

#include "app/page_script.h"
#include "app_rules/bridge_message.h"

namespace qv::app {
namespace {

TEST(BridgeKey, IsFreshRandomHex) {
    const std::string a = make_bridge_key();
    const std::string b = make_bridge_key();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_NE(page_script_source(a).find(a), std::string::npos);
}

}  // namespace
}  // namespace qv::app
