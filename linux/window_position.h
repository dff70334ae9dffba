#pragma once

#include <gtk/gtk.h>

namespace orvia::host {

// GTK 4 has no window-position call; on X11 the host places its window
// itself. Elsewhere the compositor decides and this does nothing.
void MoveWindowTo(GtkWidget* window, int x, int y);

}  // namespace orvia::host
