#pragma once

// The rule that keeps window `main` reachable on its monitor after a move:
// at least WINDOW_EDGE_MARGIN physical pixels of it stay inside the monitor
// horizontally and its title area never leaves the top or bottom edge.
#include <cstdint>
#include <optional>

namespace qv::app {

inline constexpr std::int32_t WINDOW_EDGE_MARGIN = 50;

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Given where the window moved to (its outer position), the size of the
// monitor it is on and its outer size, all in physical pixels: the position
// it must be moved to, or nothing when it may stay. The monitor's own origin
// is deliberately not used, so the bounds are applied as if every monitor
// started at (0, 0). Computed in signed 32-bit arithmetic with wrap-around;
// when an upper bound lies below its lower bound the upper bound wins.
std::optional<PhysicalPosition> keep_window_on_screen(PhysicalPosition moved_to, PhysicalSize monitor,
                                                      PhysicalSize window);

}  // namespace qv::app
