// The keep-on-screen rule bound to a real window's moves under the test
// display (one 1920 x 1080 monitor, no window manager).
#include "app/keep_on_screen_hook.h"

#include <gtest/gtest.h>

#include "window_harness.h"

namespace qv::app {
namespace {

struct Point {
    int x = 0;
    int y = 0;
};

Point position_of(GtkWindow* window) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
    return {frame.x, frame.y};
}

class KeepOnScreenHookTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::start_gtk()) << "needs a display: run under scripts/with-test-services.sh";
        m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_default_size(m_window, 1400, 900);
        attach_keep_on_screen(m_window);
        gtk_widget_show_all(GTK_WIDGET(m_window));
        ASSERT_TRUE(test::spin_until([this] { return gtk_widget_get_mapped(GTK_WIDGET(m_window)); }));
        move_and_settle(100, 100, Point{100, 100});
    }
    void TearDown() override {
        if (m_window != nullptr)
            gtk_widget_destroy(GTK_WIDGET(m_window));
    }

    // Moves the window, waits (as long as a busy machine needs) until it
    // stands where it should, then lets any further configure event (a late
    // correction) run; returns where it ended up.
    Point move_and_settle(int x, int y, Point expected) {
        gtk_window_move(m_window, x, y);
        test::spin_until([&] {
            const Point now = position_of(m_window);
            return now.x == expected.x && now.y == expected.y;
        });
        test::spin_for(std::chrono::milliseconds(300));
        return position_of(m_window);
    }

    GtkWindow* m_window = nullptr;
};

TEST_F(KeepOnScreenHookTest, MovesOffTheMonitorAreCorrected) {
    struct Case {
        Point to;
        Point expected;
    };
    const Case cases[] = {
        {{-1500, 300}, {-1350, 300}},
        {{1900, 300}, {1870, 300}},
        {{100, -20}, {100, 0}},
        {{100, 1060}, {100, 1030}},
        {{100, 100}, {100, 100}},
    };
    for (const auto& c : cases) {
        const Point got = move_and_settle(c.to.x, c.to.y, c.expected);
        EXPECT_EQ(got.x, c.expected.x) << "move to " << c.to.x << "," << c.to.y;
        EXPECT_EQ(got.y, c.expected.y) << "move to " << c.to.x << "," << c.to.y;
    }
}

TEST_F(KeepOnScreenHookTest, AResizeNeverMovesTheWindow) {
    const Point before = move_and_settle(1000, 500, Point{1000, 500});
    gtk_window_resize(m_window, 1600, 1000);
    // Wait for the new size to arrive, then for any move it might cause.
    test::spin_until([this] {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(m_window)), &frame);
        return frame.width >= 1600;
    });
    test::spin_for(std::chrono::milliseconds(300));
    const Point after = position_of(m_window);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
}

}  // namespace
}  // namespace qv::app
