/*
 * Shows the progress of a mandatory update in a modal card that the user cannot dismiss, and
 * offers a manual download when it fails. The factory builds the window, fills it from a first
 * face and only then presents it; later faces go through render(), which switches between the
 * progress and the error part. However the window ends, GTK's destroy signal marks the view as
 * detached and reports the close at most once. After that, render() and close() do nothing, so a
 * caller may hold the view longer than the window lives.
 */
#include "app/shell/gtk/update_dialog_gtk.h"

#include <exception>
#include <string>
#include <utility>

#include "app/platform/log.h"
#include "app/platform/gtk/widgets_gtk.h"

namespace orvia::gtk {
namespace {

// A minimum width; longer content can still widen the card.
constexpr int kWidth = 350;

// The class names here must match those added in the constructor; "failed" is the one that
// render() puts on and takes off the icon.
constexpr const char* kDialogStyle = R"CSS(
window.update-dialog { background: transparent; }
.update-card { background: #ffffff; color: #1b2430; border-radius: 16px; padding: 20px; }
.update-icon { color: #1E88E5; -gtk-icon-size: 24px; }
.update-icon.failed { color: #E53935; }
.update-title { font-weight: bold; font-size: 16px; }
.update-status { font-size: 13px; }
.update-error { color: #E53935; font-size: 13px; }
.update-manual { background: #FB8C00; color: #ffffff; font-weight: bold; border: none; border-radius: 8px;
                 box-shadow: none; padding: 8px; }
.update-manual:hover { background: #F57C00; }
)CSS";

// Holds its own reference to the window, so window_ stays a valid object after GTK has destroyed
// it. The other widget pointers are borrowed from the window's tree and may be used only while
// attached_ is true.
class UpdateDialogGtk final : public UpdateDialogView {
 public:
  UpdateDialogGtk(GtkWindow* parent, std::function<void()> onManualDownload, std::function<void()> onClosed)
      : onManualDownload_(std::move(onManualDownload)), onClosed_(std::move(onClosed)) {
    // A dialog that must be answered (AT-SPI's "dialog" on GTK 4.8), named by
    // its title and described by where the update stands.
    window_ = GTK_WINDOW(g_object_new(GTK_TYPE_WINDOW, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr));
    // GTK keeps a reference of its own to a toplevel and drops it on destroy; this one is the
    // view's, given back in the destructor.
    g_object_ref_sink(window_);
    gtk_widget_add_css_class(GTK_WIDGET(window_), "update-dialog");
    gtk_window_set_title(window_, kActualizandoOrvia);
    // The start-up splash behind holds still while the dialog speaks.
    makeModalCard(window_, parent, kDialogStyle);

    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_add_css_class(card, "update-card");
    gtk_widget_set_size_request(card, kWidth, -1);

    GtkWidget* titleRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    // The icon is decoration to a screen reader, since the title beside it carries the words.
    icon_ = GTK_WIDGET(g_object_new(GTK_TYPE_IMAGE, "icon-name", "software-update-available-symbolic",
                                    "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr));
    gtk_widget_add_css_class(icon_, "update-icon");
    GtkWidget* title = gtk_label_new(kActualizandoOrvia);
    gtk_widget_add_css_class(title, "update-title");
    gtk_box_append(GTK_BOX(titleRow), icon_);
    gtk_box_append(GTK_BOX(titleRow), title);
    gtk_box_append(GTK_BOX(card), titleRow);

    status_ = gtk_label_new("");
    gtk_widget_add_css_class(status_, "update-status");
    gtk_label_set_wrap(GTK_LABEL(status_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(status_), 0.0f);
    gtk_box_append(GTK_BOX(card), status_);

    // This box and errorBox_ below are both built up front; render() shows exactly one of them.
    progressBox_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    bar_ = gtk_progress_bar_new();
    nameForScreenReaders(bar_, "Progreso de la descarga");
    percent_ = gtk_label_new("0%");
    gtk_box_append(GTK_BOX(progressBox_), bar_);
    gtk_box_append(GTK_BOX(progressBox_), percent_);
    gtk_box_append(GTK_BOX(card), progressBox_);

    errorBox_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    GtkWidget* errorLine = gtk_label_new(kNoSePudoDescargar);
    gtk_widget_add_css_class(errorLine, "update-error");
    gtk_label_set_xalign(GTK_LABEL(errorLine), 0.0f);
    manual_ = gtk_button_new_with_label(kDescargarManualmente);
    // Capitals on the button, words for the ear: some readers spell out capitals.
    nameForScreenReaders(manual_, "Descargar manualmente");
    gtk_widget_add_css_class(manual_, "update-manual");
    gtk_widget_set_hexpand(manual_, TRUE);
    gtk_box_append(GTK_BOX(errorBox_), errorLine);
    gtk_box_append(GTK_BOX(errorBox_), manual_);
    gtk_box_append(GTK_BOX(card), errorBox_);

    gtk_window_set_child(window_, card);
    nameForScreenReaders(GTK_WIDGET(window_), kActualizandoOrvia);
    // Enter asks for the manual download once it is offered.
    gtk_window_set_default_widget(window_, manual_);
    // The handlers get a bare pointer to this view, so they must be disconnected before it goes.
    g_signal_connect(window_, "close-request", G_CALLBACK(&UpdateDialogGtk::refuseClose), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&UpdateDialogGtk::destroyed), this);
    g_signal_connect(manual_, "clicked", G_CALLBACK(&UpdateDialogGtk::manualClicked), this);
  }

  ~UpdateDialogGtk() override {
    // Comes first: destroying the window below emits "destroy", which would otherwise call back
    // into a view that is being torn down. Dropping the view therefore does not report a close.
    g_signal_handlers_disconnect_by_data(window_, this);
    onClosed_ = nullptr;
    // Skipped when the window has already been destroyed; only the view's reference is then left
    // to give back.
    if (attached_) gtk_window_destroy(window_);
    g_object_unref(window_);
  }

  void present(const UpdateDialogFace& face) {
    // Rendering first gives the window its text and hides one of the two boxes before it appears.
    render(face);
    gtk_window_present(window_);
  }

  bool attached() const override { return attached_; }

  void render(const UpdateDialogFace& face) override {
    // The labels and boxes may be gone with the window, so a late progress report must stop here.
    if (!attached_) return;
    gtk_label_set_text(GTK_LABEL(status_), face.status.c_str());
    // The description follows the visible state: the fixed error text after a failure, otherwise
    // the status line. The -1 ends the property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(window_), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   face.failed ? kNoSePudoDescargar : face.status.c_str(), -1);
    // GTK takes a fraction from 0 to 1, so half done is 0.5. The label's text comes separately in
    // face.percent, and the caller keeps the two in step.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), face.progress);
    gtk_label_set_text(GTK_LABEL(percent_), face.percent.c_str());
    gtk_widget_set_visible(progressBox_, !face.failed);
    // Must come before the focus is moved below, as a button in a hidden box cannot take it.
    gtk_widget_set_visible(errorBox_, face.failed);
    gtk_image_set_from_icon_name(GTK_IMAGE(icon_),
                                 face.failed ? "dialog-error-symbolic" : "software-update-available-symbolic");
    if (face.failed) {
      gtk_widget_add_css_class(icon_, "failed");
      // The one thing left to do takes the keyboard.
      if (!gtk_widget_is_focus(manual_)) gtk_widget_grab_focus(manual_);
    } else {
      // A face that has not failed undoes the error look, so the same dialog can serve another
      // attempt.
      gtk_widget_remove_css_class(icon_, "failed");
    }
  }

  void close() override {
    if (!attached_) return;
    // Set before the destroy, so refuseClose() no longer holds the window back.
    closing_ = true;
    gtk_window_destroy(window_);
  }

 private:
  // Neither the window manager, Escape nor the app's own shortcuts close it:
  // the update is mandatory, so Escape has nothing to cancel.
  static gboolean refuseClose(GtkWindow*, gpointer data) noexcept {
    // TRUE stops GTK's own handling of the request, which would destroy the window; FALSE lets it
    // go on.
    return static_cast<UpdateDialogGtk*>(data)->closing_ ? FALSE : TRUE;
  }

  static void destroyed(GtkWidget*, gpointer data) noexcept {
    auto* self = static_cast<UpdateDialogGtk*>(data);
    // Cleared before the callback runs, so a render() or close() made from inside it returns at
    // once.
    self->attached_ = false;
    // The callback is called from GTK's C code, which an exception must not cross; it is logged
    // here instead.
    try {
      // Moving the function into a local empties the member, so a second call finds nothing to
      // run, and the function outlasts the member while it runs.
      if (auto closed = std::exchange(self->onClosed_, nullptr)) closed();
    } catch (...) {
      logCaught("Update dialog close");
    }
  }

  static void manualClicked(GtkButton*, gpointer data) noexcept {
    try {
      // An empty function is skipped. A click leaves the dialog open and the function in place, so
      // the button can be used again.
      if (auto& manual = static_cast<UpdateDialogGtk*>(data)->onManualDownload_) manual();
    } catch (...) {
      logCaught("Update dialog manual download");
    }
  }

  std::function<void()> onManualDownload_;
  std::function<void()> onClosed_;
  GtkWindow* window_ = nullptr;
  GtkWidget* icon_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* progressBox_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* percent_ = nullptr;
  GtkWidget* errorBox_ = nullptr;
  GtkWidget* manual_ = nullptr;
  // True from construction until GTK reports the window destroyed; it never becomes true again.
  bool attached_ = true;
  bool closing_ = false;
};

}  // namespace

std::shared_ptr<UpdateDialogView> UpdateDialogGtkFactory::open(const UpdateDialogFace& face,
                                                               std::function<void()> onManualDownload,
                                                               std::function<void()> onClosed) {
  // The parent is asked for at each opening, not stored, because the main window may not exist
  // yet; without one the dialog gets a null parent.
  auto dialog = std::make_shared<UpdateDialogGtk>(parent_ ? parent_() : nullptr, std::move(onManualDownload),
                                                  std::move(onClosed));
  dialog->present(face);
  return dialog;
}

}  // namespace orvia::gtk
