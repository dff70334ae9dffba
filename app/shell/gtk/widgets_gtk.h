// Small drawn widgets the screen shares: the accent spinner and the splash.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace orvia::gtk {

inline constexpr double kAccent[3] = {0.118, 0.533, 0.898};  // #1E88E5

// Indeterminate circular progress indicator in the accent colour.
GtkWidget* accentSpinner(int size, double strokeWidth);

// Logo (80x80, radius 20) or, when it cannot be loaded, a school icon;
// a gap of 24; a 24x24 spinner of stroke 2.5. Centred; transparent.
GtkWidget* buildLoadingSplash(const std::string& logoPath);

// Holds `child` at no more than `maxWidth` logical pixels wide (its natural
// width otherwise); a label inside ellipsizes or wraps to fit.
GtkWidget* widthClamp(GtkWidget* child, int maxWidth);

}  // namespace orvia::gtk
