#include "app_rules/keep_on_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "support/case_name.h"

namespace qv::app {
namespace {

struct Case {
    std::string name;
    PhysicalPosition moved_to;
    PhysicalSize monitor;
    PhysicalSize window;
    std::optional<PhysicalPosition> expected;
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr PhysicalSize kFullHd{1920, 1080};
constexpr PhysicalSize kMain{1400, 900};

class KeepWindowOnScreen : public testing::TestWithParam<Case> {};

TEST_P(KeepWindowOnScreen, CorrectsOnlyPositionsOutsideTheBounds) {
    const Case& c = GetParam();
    const auto got = keep_window_on_screen(c.moved_to, c.monitor, c.window);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
        EXPECT_EQ(got->x, c.expected->x);
        EXPECT_EQ(got->y, c.expected->y);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, KeepWindowOnScreen,
    testing::Values(
        Case{"too_far_left", {-1500, 300}, kFullHd, kMain, PhysicalPosition{-1350, 300}},
        Case{"too_far_right", {1900, 300}, kFullHd, kMain, PhysicalPosition{1870, 300}},
        Case{"above_top", {100, -20}, kFullHd, kMain, PhysicalPosition{100, 0}},
        Case{"below_bottom", {100, 1060}, kFullHd, kMain, PhysicalPosition{100, 1030}},
        Case{"inside_is_left_alone", {100, 100}, kFullHd, kMain, std::nullopt},
        Case{"exactly_on_the_bounds", {-1350, 1030}, kFullHd, kMain, std::nullopt},
        Case{"both_axes_at_once", {-5000, -5000}, kFullHd, kMain, PhysicalPosition{-1350, 0}},
        // A second monitor right of the first: its own origin (1920, 0) is
        // not used, so the right bound is that of a monitor at (0, 0).
        Case{"second_monitor_origin_ignored", {2500, 100}, kFullHd, kMain, PhysicalPosition{1870, 100}},
        Case{"extreme_position", {kMin, kMax}, kFullHd, kMain, PhysicalPosition{-1350, 1030}},
        // Degenerate sizes: when the upper bound lies below the lower bound,
        // the upper bound wins.
        Case{"zero_monitor_zero_window", {0, 0}, {0, 0}, {0, 0}, PhysicalPosition{-50, -50}},
        Case{"narrow_monitor_and_window", {0, 10}, {40, 30}, {40, 30}, PhysicalPosition{-10, -20}},
        Case{"zero_window_on_normal_monitor", {10, 10}, kFullHd, {0, 0}, PhysicalPosition{50, 10}},
        // Sizes above 2^31 wrap to negative values in signed 32-bit
        // arithmetic, as the window system's integers do.
        Case{"window_width_all_ones", {0, 0}, kFullHd, {0xFFFFFFFFu, 900}, PhysicalPosition{51, 0}},
        Case{"window_width_two_to_31", {0, 0}, kFullHd, {0x80000000u, 900}, std::nullopt},
        Case{"monitor_width_two_to_31", {100000, 0}, {0x80000000u, 1080}, kMain, std::nullopt},
        Case{"monitor_height_all_ones", {0, 5}, {1920, 0xFFFFFFFFu}, kMain, PhysicalPosition{0, -51}}),
    test::CaseName());

}  // namespace
}  // namespace qv::app
