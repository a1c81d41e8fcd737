/*
 * Keeps a GTK window on its monitor after moves. A configure-event handler reads the window's
 * frame extents and its monitor's geometry, converts both from logical to physical pixels, and
 * asks keep_window_on_screen for a corrected position, moving the window back in logical pixels
 * when one comes back. Each window has its own heap state remembering the last position, so a
 * configure event that leaves the position unchanged stops before any monitor query; the state is
 * deleted when the signal handler goes away.
 */
#include "app/keep_on_screen_hook.h"

#include <gtk/gtk.h>

#include <optional>

#include "app_rules/keep_on_screen.h"
#include "app/thread_check.h"

namespace qv::app {

namespace {

// The last position seen, to tell a move from a resize. The rule itself
// keeps no state between events.
struct HookState {
    std::optional<PhysicalPosition> last;
};

void free_state(gpointer data, GClosure*) { delete static_cast<HookState*>(data); }

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    QV_MAIN_THREAD_ONLY();
    auto* state = static_cast<HookState*>(data);
    GdkWindow* native = gtk_widget_get_window(widget);
    if (native == nullptr)
        return FALSE;
    const gint scale = gdk_window_get_scale_factor(native);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    // Example: frame x 100, y 40 at scale 2 gives the physical position (200, 80).
    const PhysicalPosition position{frame.x * scale, frame.y * scale};
    if (state->last && *state->last == position)
        return FALSE;
    state->last = position;

    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(native), native);
    if (monitor == nullptr)
        return FALSE;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const gint monitor_scale = gdk_monitor_get_scale_factor(monitor);
    // Negative sizes are rejected before the casts below, where they would wrap to huge unsigned
    // values.
    if (area.width < 0 || area.height < 0 || frame.width < 0 || frame.height < 0)
        return FALSE;
    const PhysicalSize monitor_size{static_cast<std::uint32_t>(area.width * monitor_scale),
                                    static_cast<std::uint32_t>(area.height * monitor_scale)};
    const PhysicalSize window_size{static_cast<std::uint32_t>(frame.width * scale),
                                   static_cast<std::uint32_t>(frame.height * scale)};
    if (const auto corrected = keep_window_on_screen(position, monitor_size, window_size))
        gtk_window_move(GTK_WINDOW(widget), corrected->x / scale, corrected->y / scale);
    return FALSE;
}

}  // namespace

void attach_keep_on_screen(GtkWindow* window) {
    QV_MAIN_THREAD_ONLY();
    // free_state is the destroy notify, deleting the HookState when the handler is disconnected,
    // including when the window is destroyed.
    g_signal_connect_data(window, "configure-event", G_CALLBACK(on_configure), new HookState{}, free_state,
                          GConnectFlags{});
}

}  // namespace qv::app
