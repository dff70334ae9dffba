/*
 * Shows a zoom percentage in a label that hides itself after a timeout; the label is created once,
 * and the owner places it over the page through widget().
 */
#include "app/shell/gtk/zoom_badge_gtk.h"

#include "app/shell/page_zoom.h"

namespace orvia::gtk {
namespace {

constexpr guint kShownMs = 1500;

}  // namespace

ZoomBadge::ZoomBadge() {
  label_ = GTK_WIDGET(g_object_ref_sink(gtk_label_new("")));
  gtk_widget_add_css_class(label_, "zoom-badge");
  gtk_widget_set_halign(label_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(label_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(label_, 14);
  // Clicks pass through to the page beneath.
  gtk_widget_set_can_target(label_, FALSE);
  gtk_widget_set_visible(label_, FALSE);
}

ZoomBadge::~ZoomBadge() {
  if (hideSource_ != 0) g_source_remove(hideSource_);
  g_object_unref(label_);
}

void ZoomBadge::show(double level) {
  gtk_label_set_text(GTK_LABEL(label_), zoomPercent(level).c_str());
  gtk_widget_set_visible(label_, TRUE);
  // Each call restarts the wait: shown at 0 ms and again at 1000 ms, the badge hides at 2500 ms.
  if (hideSource_ != 0) g_source_remove(hideSource_);
  hideSource_ = g_timeout_add(kShownMs, hide, this);
}

gboolean ZoomBadge::hide(gpointer self) noexcept {
  auto* badge = static_cast<ZoomBadge*>(self);
  badge->hideSource_ = 0;
  gtk_widget_set_visible(badge->label_, FALSE);
  return G_SOURCE_REMOVE;
}

}  // namespace orvia::gtk
