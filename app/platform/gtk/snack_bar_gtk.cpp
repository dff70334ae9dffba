/*
 * Shows short coloured messages one at a time at the bottom of an overlay. showSnack() queues a
 * message and starts it if none is up; showNext() fills the label, slides it in and sets a timer.
 * timeUp() starts the slide out, and when the revealer reports its end, revealChanged() moves on
 * to the next message. showing_ stays set until then, so a message arriving during the slide out
 * waits its turn.
 */
#include "app/platform/gtk/snack_bar_gtk.h"

#include <algorithm>
#include <utility>

namespace orvia::gtk {
namespace {

constexpr const char* kSnackStyle = R"CSS(
.orvia-snack { padding: 14px 16px; font-size: 14px; color: #ffffff; }
.orvia-snack.green { background: #4CAF50; }
.orvia-snack.red { background: #F44336; }
)CSS";

constexpr guint kSlideMs = 250;

}  // namespace

SnackBarGtk::SnackBarGtk(GtkOverlay* overlay, Announcer* announcer) : announcer_(announcer) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kSnackStyle, -1);
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(overlay)), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  g_object_unref(css);

  label_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(label_), 0.0f);
  gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
  gtk_widget_add_css_class(label_, "orvia-snack");
  revealer_ = gtk_revealer_new();
  g_object_ref_sink(revealer_);
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
  gtk_revealer_set_transition_duration(GTK_REVEALER(revealer_), kSlideMs);
  gtk_revealer_set_child(GTK_REVEALER(revealer_), label_);
  gtk_widget_set_valign(revealer_, GTK_ALIGN_END);
  gtk_widget_set_halign(revealer_, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(overlay, revealer_);
  g_signal_connect(revealer_, "notify::child-revealed", G_CALLBACK(&SnackBarGtk::revealChanged), this);
}

// The timer and the signal both carry a pointer to this object, so they go first. The overlay may
// already have let go of the revealer, hence the parent check; our own reference keeps it valid
// until the end.
SnackBarGtk::~SnackBarGtk() {
  if (timer_ != 0) g_source_remove(timer_);
  g_signal_handlers_disconnect_by_data(revealer_, this);
  if (GtkWidget* parent = gtk_widget_get_parent(revealer_); parent != nullptr && GTK_IS_OVERLAY(parent))
    gtk_overlay_remove_overlay(GTK_OVERLAY(parent), revealer_);
  g_object_unref(revealer_);
}

void SnackBarGtk::showSnack(std::string text, SnackColor color, std::optional<Millis> duration) {
  // Without a duration the message gets kSnackTime.
  queue_.push_back({std::move(text), color, duration.value_or(kSnackTime)});
  if (!showing_) showNext();
}

std::optional<std::string> SnackBarGtk::showing() const { return showing_; }

void SnackBarGtk::showNext() {
  if (queue_.empty()) return;
  Message next = std::move(queue_.front());
  queue_.pop_front();
  showing_ = next.text;
  gtk_label_set_text(GTK_LABEL(label_), next.text.c_str());
  // The label is reused, so the old colour must go. With both classes set, the later CSS rule
  // would win and a green message after a red one would stay red.
  gtk_widget_remove_css_class(label_, "green");
  gtk_widget_remove_css_class(label_, "red");
  gtk_widget_add_css_class(label_, next.color == SnackColor::Green ? "green" : "red");
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
  if (announcer_ != nullptr) announcer_->say(next.text);
  // The time runs from the start of the slide in: at 4000 ms the message begins to leave and is
  // gone about 250 ms later. Negative durations count as zero, as the cast to unsigned would make
  // them huge.
  timer_ = g_timeout_add(static_cast<guint>(std::max<long long>(next.duration.count(), 0)), &SnackBarGtk::timeUp, this);
}

gboolean SnackBarGtk::timeUp(gpointer data) noexcept {
  auto* self = static_cast<SnackBarGtk*>(data);
  // Cleared before the hide, because revealChanged() ignores changes while a timer is set and may
  // run inside that call when there is no animation. It also stops the destructor from removing a
  // finished source.
  self->timer_ = 0;
  gtk_revealer_set_reveal_child(GTK_REVEALER(self->revealer_), FALSE);
  return G_SOURCE_REMOVE;
}

// The next message slides in once the last one is fully gone.
void SnackBarGtk::revealChanged(GObject* revealer, GParamSpec*, gpointer data) noexcept {
  auto* self = static_cast<SnackBarGtk*>(data);
  // The signal also fires at the end of the slide in; only a revealer that is hidden and meant to
  // stay so lets the queue advance.
  if (self->timer_ != 0 || gtk_revealer_get_child_revealed(GTK_REVEALER(revealer)) ||
      gtk_revealer_get_reveal_child(GTK_REVEALER(revealer)))
    return;
  try {
    self->showing_.reset();
    self->showNext();
  } catch (...) {
    // A message that cannot be shown is dropped.
  }
}

}  // namespace orvia::gtk
