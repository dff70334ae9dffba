/*
 * Moves a GTK window through Xlib once it has a surface.
 */
#include "linux/window_position.h"

#include <gdk/x11/gdkx.h>

namespace orvia::host {

void MoveWindowTo(GtkWidget* window, int x, int y) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return;
  const int scale = gdk_surface_get_scale_factor(surface);
  // Xlib takes device pixels: at scale 2, (100, 50) is sent as (200, 100).
  XMoveWindow(gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)), gdk_x11_surface_get_xid(surface),
              x * scale, y * scale);
}

}  // namespace orvia::host
