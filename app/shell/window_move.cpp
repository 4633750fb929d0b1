#include "window_move.h"

namespace qv::app {

namespace {

// Whether the pointer's main button is down now (as the X server knows it).
bool main_button_down(GdkWindow* window) {
  if (!window) return false;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  GdkModifierType state{};
  gdk_window_get_device_position(window, pointer, nullptr, nullptr, &state);
  return (state & GDK_BUTTON1_MASK) != 0;
}

}  // namespace

void WindowMove::remember(const GdkEventButton* event) {
  button_ = event->button;
  x_ = event->x_root;
  y_ = event->y_root;
  time_ = event->time;
}

bool WindowMove::begin(GtkWindow* window) const {
  if (button_ != 1 || !main_button_down(gtk_widget_get_window(GTK_WIDGET(window)))) return false;
  gtk_window_begin_move_drag(window, static_cast<gint>(button_), static_cast<gint>(x_), static_cast<gint>(y_), time_);
  return true;
}

}  // namespace qv::app
