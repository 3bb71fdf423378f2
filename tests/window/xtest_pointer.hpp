#pragma once
// The X server's own pointer and keys (XTest) for the window checks, as a user's hand gives them,
// and where a widget lies on the screen. Included after every other header: Xlib's macros (None,
// Bool, Status) would break the ones that follow it.
#include <chrono>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "window/window_test_support.hpp"
#undef None
#undef Bool
#undef Status

namespace tessaline::testing {

inline Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

//! Whether the display's X server takes XTest's events.
inline bool xtest_available() {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  return XTestQueryExtension(x_display(), &event_base, &error_base, &major, &minor);
}

inline void move_to(int x, int y) {
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  XFlush(x_display());
}

inline void button(unsigned int number, bool down) {
  XTestFakeButtonEvent(x_display(), number, down ? 1 : 0, CurrentTime);
  XFlush(x_display());
}

inline void click_at(int x, int y) {
  move_to(x, y);
  button(1, true);
  button(1, false);
}

inline void press_key(KeySym symbol) {
  Display* display = x_display();
  const KeyCode code = XKeysymToKeycode(display, symbol);
  XTestFakeKeyEvent(display, code, 1, CurrentTime);
  XTestFakeKeyEvent(display, code, 0, CurrentTime);
  XFlush(display);
}

//! Lets the main loop run for `time`, so that the window takes what the pointer did.
inline void settle(std::chrono::milliseconds time = std::chrono::milliseconds(600)) {
  pump_main_until([] { return false; }, time);
}

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

//! Where a widget lies on the screen.
inline ScreenRect screen_rect(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return {origin_x + x, origin_y + y, allocation.width, allocation.height};
}

}  // namespace tessaline::testing
