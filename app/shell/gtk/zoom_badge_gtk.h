// The zoom level, shown for a moment over the page after it changed.
#pragma once

#include <gtk/gtk.h>

namespace orvia::gtk {

class ZoomBadge {
 public:
  ZoomBadge();
  ~ZoomBadge();
  ZoomBadge(const ZoomBadge&) = delete;
  ZoomBadge& operator=(const ZoomBadge&) = delete;

  GtkWidget* widget() const { return label_; }
  void show(double level);

 private:
  static gboolean hide(gpointer self) noexcept;
  GtkWidget* label_;
  guint hideSource_ = 0;
};

}  // namespace orvia::gtk
