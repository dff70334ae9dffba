// Small drawn widgets the screen shares: the accent spinner and the splash.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace orvia::gtk {

inline constexpr double kAccent[3] = {0.118, 0.533, 0.898};  // #1E88E5

// Indeterminate circular progress indicator in the accent colour. It turns
// only while it is mapped and no dialog of ours covers its window.
GtkWidget* accentSpinner(int size, double strokeWidth);

// While `dialog` (modal, transient for a window) shows, the spinners of the
// window it covers rest: turning beneath a dialog they tell the user nothing
// and still cost a frame every vsync, a tenth of a core on software
// rendering. They turn again when the last such dialog hides.
void restCoveredWhileShown(GtkWindow* dialog);

// `window` as a modal card over `parent` (may be null): no title bar, no
// close or resize, gone with its parent, the spinners beneath at rest while
// it shows. The card's `style` sheet joins the display's once, however many
// cards open with it: each sheet added is one more that every later style
// change of the whole display has to go through.
void makeModalCard(GtkWindow* window, GtkWindow* parent, const char* style);

// The logo's image, or null when it cannot be loaded. Decoding it takes
// about 7 ms, so a screen that shows it more than once loads it once.
GdkTexture* loadLogo(const std::string& logoPath);
// Logo (80x80, radius 20) or, without one, a school icon; a gap of 24; a
// 24x24 spinner of stroke 2.5. Centred; transparent.
GtkWidget* buildLoadingSplash(GdkPaintable* logo);

// The name a screen reader says for `widget` (an icon-only button, a chip).
inline void nameForScreenReaders(GtkWidget* widget, const std::string& name) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

// Holds `child` at no more than `maxWidth` logical pixels wide (its natural
// width otherwise); a label inside ellipsizes or wraps to fit.
GtkWidget* widthClamp(GtkWidget* child, int maxWidth);

}  // namespace orvia::gtk
