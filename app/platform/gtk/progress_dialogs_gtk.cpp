/*
 * Builds one modal window per busy download and ties its life to the handle that open() returns.
 * The window can go in two ways, through that handle or together with its parent, and both end in
 * the "destroy" signal, which clears open_. close() and progress() check that flag first, so they
 * do nothing once the window is gone.
 */
#include "app/platform/gtk/progress_dialogs_gtk.h"

#include <optional>

#include "app/platform/gtk/widgets_gtk.h"
#include "app/platform/text.h"

namespace orvia::gtk {
namespace {

constexpr const char* kProgressStyle = R"CSS(
window.orvia-progress { background: transparent; }
.orvia-progress-card { background: #ffffff; color: #1b2430; border-radius: 16px; padding: 24px; }
.orvia-progress-text { font-size: 15px; }
.orvia-progress-amount { font-size: 12px; color: #757575; }
)CSS";

class ProgressDialogGtk final : public ProgressHandle {
 public:
  ProgressDialogGtk(GtkWindow* parent, const std::string& text) {
    window_ = GTK_WINDOW(gtk_window_new());
    // This reference keeps the window object valid after it is destroyed, so the destructor can
    // still disconnect its handlers from it.
    g_object_ref_sink(window_);
    gtk_widget_add_css_class(GTK_WIDGET(window_), "orvia-progress");
    gtk_window_set_title(window_, text.c_str());
    // Its own spinner turns; the page's beneath rests.
    makeModalCard(window_, parent, kProgressStyle);

    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 20);
    gtk_widget_add_css_class(card, "orvia-progress-card");
    gtk_box_append(GTK_BOX(card), accentSpinner(36, 4.0));
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_add_css_class(label, "orvia-progress-text");
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    amount_ = gtk_label_new("");
    gtk_widget_add_css_class(amount_, "orvia-progress-amount");
    gtk_label_set_xalign(GTK_LABEL(amount_), 0.0f);
    gtk_widget_set_visible(amount_, FALSE);
    gtk_box_append(GTK_BOX(texts), label);
    gtk_box_append(GTK_BOX(texts), amount_);
    gtk_box_append(GTK_BOX(card), texts);
    gtk_window_set_child(window_, card);

    g_signal_connect(window_, "close-request", G_CALLBACK(&ProgressDialogGtk::refuseClose), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&ProgressDialogGtk::destroyed), this);
    gtk_window_present(window_);
  }

  ~ProgressDialogGtk() override {
    // Closing comes first, while the "destroy" handler is still connected; disconnecting then
    // leaves no signal holding a pointer to this object.
    close();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_unref(window_);
  }

  void close() override {
    if (!open_) return;
    closing_ = true;
    gtk_window_destroy(window_);
  }

  void progress(std::int64_t received, std::optional<std::int64_t> total) override {
    // Once open_ is false, amount_ may point to a freed label. A missing, zero or negative total
    // leaves the line as it was, so a later call without a size keeps the last amount on show.
    if (!open_ || !total || *total <= 0) return;
    const std::string text = formatBytes(received) + " de " + formatBytes(*total);
    if (text == shown_) return;
    shown_ = text;
    gtk_label_set_text(GTK_LABEL(amount_), text.c_str());
    gtk_widget_set_visible(amount_, TRUE);
  }

 private:
  // Neither the window manager nor Escape closes it: only the download does.
  static gboolean refuseClose(GtkWindow*, gpointer data) noexcept {
    // TRUE stops GTK's default handler, which would destroy the window.
    return static_cast<ProgressDialogGtk*>(data)->closing_ ? FALSE : TRUE;
  }
  static void destroyed(GtkWidget*, gpointer data) noexcept { static_cast<ProgressDialogGtk*>(data)->open_ = false; }

  GtkWindow* window_ = nullptr;
  GtkWidget* amount_ = nullptr;
  std::string shown_;
  bool open_ = true;
  bool closing_ = false;
};

}  // namespace

std::unique_ptr<ProgressHandle> ProgressDialogsGtk::open(std::string text) {
  return std::make_unique<ProgressDialogGtk>(parent_ ? parent_() : nullptr, text);
}

}  // namespace orvia::gtk
