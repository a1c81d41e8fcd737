#pragma once

// Binds keep_window_on_screen to a GTK window's moves: on every configure
// event that changed the window's position, the rule gets the new outer
// position, the size of the monitor the window is on and the window's outer
// size, all in physical pixels (logical pixels times the scale factor).
// Resizes that leave the position alone, focus changes and close requests
// never move the window. Failed queries leave the window where it is.
typedef struct _GtkWindow GtkWindow;

namespace qv::app {

void attach_keep_on_screen(GtkWindow* window);

}  // namespace qv::app
