#include "app_rules/keep_on_screen.h"

#include <algorithm>

namespace qv::app {

namespace {

// Signed 32-bit wrap-around of a wider intermediate, as the window system's
// own integer types behave (conversion to a signed type is modular in C++20).
std::int32_t wrap32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

std::int32_t as_signed(std::uint32_t value) { return static_cast<std::int32_t>(value); }

}  // namespace

std::optional<PhysicalPosition> keep_window_on_screen(PhysicalPosition moved_to, PhysicalSize monitor,
                                                      PhysicalSize window) {
    const std::int32_t min_x = wrap32(std::int64_t{WINDOW_EDGE_MARGIN} - as_signed(window.width));
    const std::int32_t max_x = wrap32(std::int64_t{as_signed(monitor.width)} - WINDOW_EDGE_MARGIN);
    const std::int32_t max_y = wrap32(std::int64_t{as_signed(monitor.height)} - WINDOW_EDGE_MARGIN);
    // Lower bound first, then the upper bound, so the upper bound wins when
    // the two cross (a monitor narrower than the margins allow).
    const PhysicalPosition corrected{std::min(std::max(moved_to.x, min_x), max_x),
                                     std::min(std::max(moved_to.y, std::int32_t{0}), max_y)};
    if (corrected == moved_to)
        return std::nullopt;
    return corrected;
}

}  // namespace qv::app
