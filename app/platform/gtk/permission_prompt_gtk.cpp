/*
 * Asks the user in a modal window whether a host may use the named devices or data, and awaits the
 * answer as a coroutine. ask() builds the window and ties its buttons, its close request and
 * Escape to one heap-allocated OpenQuestion. Each of these ends in finish(), which resolves the
 * answer and then releases window and question together; an abandoned wait goes straight to
 * release().
 */
#include "app/platform/gtk/permission_prompt_gtk.h"

#include <utility>

#include "app/platform/gtk/accessible_gtk.h"

namespace orvia::gtk {
namespace {

// One open question. It lives until the user answers, closes the window or
// the waiting task goes away, whichever comes first.
struct OpenQuestion {
  Resolver<PermissionAnswer> resolver;
  GtkWindow* window;

  // The object is deleted when this returns, so a caller must not touch it again.
  void finish(PermissionAnswer answer) {
    resolver.resolve(answer);
    release();
  }
  // Disconnecting comes first, so that destroying the window cannot call back into a question that
  // is going away. The unref gives back the reference taken in ask(), separate from the one GTK
  // drops on destroy.
  void release() {
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_window_destroy(window);
    g_object_unref(window);
    delete this;
  }
  static void allow(GtkButton*, gpointer data) noexcept {
    static_cast<OpenQuestion*>(data)->finish(PermissionAnswer::Allow);
  }
  static void block(GtkButton*, gpointer data) noexcept {
    static_cast<OpenQuestion*>(data)->finish(PermissionAnswer::Block);
  }
  // TRUE stops GTK's default handler, which would destroy the window a second time.
  static gboolean closed(GtkWindow*, gpointer data) noexcept {
    static_cast<OpenQuestion*>(data)->finish(PermissionAnswer::Dismissed);
    return TRUE;  // destroyed by finish()
  }
};

GtkWidget* button(const char* label, bool suggested) {
  GtkWidget* b = gtk_button_new_with_label(label);
  if (suggested) gtk_widget_add_css_class(b, "suggested-action");
  return b;
}

}  // namespace

// Items are joined with commas and the last one with " y ". For three items, i = 1 adds ", "
// because 2 is not 3, and i = 2 adds " y ". Two items give "a y b", one stands alone, and an empty
// list gives an empty string.
std::string PermissionPromptGtk::joinedSpanish(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " y " : ", ";
    out += items[i];
  }
  return out;
}

Task<PermissionAnswer> PermissionPromptGtk::ask(std::string host, std::vector<std::string> what) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  // This reference keeps the pointer in OpenQuestion valid even if the window is destroyed along
  // with its parent.
  g_object_ref_sink(window);
  gtk_window_set_title(window, "Permiso solicitado");
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  if (GtkWindow* parent = parent_ ? parent_() : nullptr) {
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_destroy_with_parent(window, TRUE);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_margin_top(box, 20);
  gtk_widget_set_margin_bottom(box, 20);
  gtk_widget_set_margin_start(box, 24);
  gtk_widget_set_margin_end(box, 24);
  // The host is the page's, never its title: a page chooses its title.
  gchar* safeHost = g_utf8_make_valid(host.c_str(), static_cast<gssize>(host.size()));
  const std::string text = std::string(safeHost) + " quiere usar " + joinedSpanish(what) + ".";
  g_free(safeHost);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_box_append(GTK_BOX(box), label);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* blockButton = button("Bloquear", false);
  GtkWidget* allowButton = button("Permitir", true);
  gtk_box_append(GTK_BOX(buttons), blockButton);
  gtk_box_append(GTK_BOX(buttons), allowButton);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(window, box);

  Async<PermissionAnswer> answer;
  // The question owns itself from here on and is deleted in release().
  auto* open = new OpenQuestion{answer.resolver(), window};
  g_signal_connect(allowButton, "clicked", G_CALLBACK(&OpenQuestion::allow), open);
  g_signal_connect(blockButton, "clicked", G_CALLBACK(&OpenQuestion::block), open);
  g_signal_connect(window, "close-request", G_CALLBACK(&OpenQuestion::closed), open);
  // Nobody is left to hear an answer in this case, so the window is taken down without resolving.
  answer.onAbandon([open] { open->release(); });
  // Escape says neither yes nor no, as closing the window does.
  onEscape(window, [open] { open->finish(PermissionAnswer::Dismissed); });
  // Blocking is what Enter does: a page cannot get a yes from a stray key.
  gtk_window_set_default_widget(window, blockButton);
  // Focus counts as well as the default widget: a focused button takes Enter and Space itself, so
  // both keys must land on the blocking one.
  gtk_widget_grab_focus(blockButton);
  gtk_window_present(window);
  co_return co_await std::move(answer);
}

}  // namespace orvia::gtk
