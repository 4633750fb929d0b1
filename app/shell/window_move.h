// Moving a frameless window from its page: the page asks for the move when the main button went
// down on one of its drag handles, and the window manager then moves the window with the pointer.
// The press is the web view's own (its root position and time), remembered as it arrives.
#pragma once

#include <gtk/gtk.h>

namespace qv::app {

class WindowMove {
 public:
  // Remembers a press of a button on the window's web view.
  void remember(const GdkEventButton* event);
  // Begins the move of `window` from the remembered press, but only while that press still holds
  // the main button: a move begun after the release would follow the pointer until the next click.
  // Whether it began.
  bool begin(GtkWindow* window) const;

 private:
  guint button_ = 0;
  gdouble x_ = 0, y_ = 0;
  guint32 time_ = 0;
};

}  // namespace qv::app
