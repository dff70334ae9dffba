// What keyboard and screen-reader users need of widgets that GTK does not
// make usable by itself: a box that acts as a button, dialogs that answer
// Escape, messages said aloud without taking the focus.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace orvia::gtk {

// A box that holds the keyboard focus itself, before its children (a
// plain GtkBox only passes it on to them): Tab reaches the box, then each
// focusable child, then what follows; Shift+Tab the other way round.
GtkWidget* focusableBox(GtkOrientation orientation, int spacing, GtkAccessibleRole role);

// `widget` takes the keyboard focus in its place in the Tab order and runs
// `action` on Enter or Space while it holds the focus itself (a button
// inside it keeps its own keys).
void activateWithKeys(GtkWidget* widget, std::function<void()> action);

// Escape anywhere in `window` runs `onEscape`, as its Cancel would.
void onEscape(GtkWindow* window, std::function<void()> onEscape);

// Says texts to screen readers without taking the keyboard: snack
// messages, the offline card, the zoom level. GTK 4.8 has no call to
// announce a text, and it tells AT-SPI nothing when a widget comes into
// view; what it does tell is a change of an object's name. So one alert
// object stays in the tree, drawn as nothing, and each text becomes its
// name (the name is emptied first, so a repeated text is said again).
class Announcer {
 public:
  explicit Announcer(GtkOverlay* overlay);
  ~Announcer();
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  void say(const std::string& text);

 private:
  GtkWidget* label_;
};

}  // namespace orvia::gtk
