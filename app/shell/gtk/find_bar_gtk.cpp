/*
 * Connects a GTK search field, a match label and three buttons to a PageFind, which holds the open
 * state, the query and the match count. User input goes one way: a signal reaches a static
 * handler, which casts `self` back to the bar and calls PageFind. Results come back the other way:
 * update() reads PageFind and sets visibility, count text and colour. The handlers never touch
 * these widgets' look themselves, so a change in the search shows only once update() runs.
 * Callbacks hold a raw `this`, which the destructor disconnects before it releases the widgets.
 */
#include "app/shell/gtk/find_bar_gtk.h"

#include "app/platform/gtk/widgets_gtk.h"
#include "app/platform/log.h"

#include <string>
#include <utility>

namespace orvia::gtk {

// Keeps "no count yet" apart from "counted, none found": nullopt gives an empty string, 0 gives
// "Sin resultados". 1 has its own singular text, and 7 becomes "7 coincidencias".
std::string matchesText(const std::optional<int>& matches) {
  if (!matches) return "";
  if (*matches == 0) return "Sin resultados";
  if (*matches == 1) return "1 coincidencia";
  return std::to_string(*matches) + " coincidencias";
}

namespace {

GtkWidget* barButton(const char* icon, const char* tooltip) {
  GtkWidget* b = gtk_button_new_from_icon_name(icon);
  gtk_widget_add_css_class(b, "find-button");
  gtk_widget_set_tooltip_text(b, tooltip);
  nameForScreenReaders(b, tooltip);
  // A click leaves the keyboard focus where it was, so the user can press Siguiente and go on
  // typing in the field.
  gtk_widget_set_focus_on_click(b, FALSE);
  return b;
}

}  // namespace

FindBar::FindBar(PageFind& find, std::function<void()> closed) : find_(find), closed_(std::move(closed)) {
  // A new widget has a floating reference. Sinking it makes this object an owner, so bar_ stays
  // valid even if its parent lets go of it, until the destructor's unref.
  bar_ = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4)));
  gtk_widget_add_css_class(bar_, "find-bar");
  gtk_widget_set_halign(bar_, GTK_ALIGN_END);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(bar_, 8);
  gtk_widget_set_margin_end(bar_, 18);
  gtk_widget_set_visible(bar_, FALSE);

  entry_ = gtk_search_entry_new();
  g_object_set(entry_, "placeholder-text", "Buscar en la página", nullptr);
  nameForScreenReaders(entry_, "Buscar en la página");
  gtk_widget_set_size_request(entry_, 220, -1);
  gtk_box_append(GTK_BOX(bar_), entry_);
  count_ = gtk_label_new("");
  gtk_widget_add_css_class(count_, "find-count");
  // Room for 15 characters is kept even when the label is empty, so the buttons beside it don't
  // jump as the count comes and goes.
  gtk_label_set_width_chars(GTK_LABEL(count_), 15);
  gtk_label_set_xalign(GTK_LABEL(count_), 0.5F);
  gtk_box_append(GTK_BOX(bar_), count_);
  GtkWidget* previous = barButton("go-up-symbolic", "Anterior (Mayús+Intro)");
  GtkWidget* next = barButton("go-down-symbolic", "Siguiente (Intro)");
  GtkWidget* close = barButton("window-close-symbolic", "Cerrar (Esc)");
  gtk_box_append(GTK_BOX(bar_), previous);
  gtk_box_append(GTK_BOX(bar_), next);
  gtk_box_append(GTK_BOX(bar_), close);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(onChanged), this);
  g_signal_connect(entry_, "activate", G_CALLBACK(onActivate), this);
  // GtkSearchEntry emits next-match and previous-match from its own key bindings (Ctrl+G and
  // Ctrl+Shift+G). They pass a widget and the user data just as "clicked" does, so the buttons
  // share the same handlers.
  g_signal_connect(entry_, "next-match", G_CALLBACK(onNext), this);
  g_signal_connect(entry_, "previous-match", G_CALLBACK(onPrevious), this);
  g_signal_connect(entry_, "stop-search", G_CALLBACK(onStop), this);
  g_signal_connect(previous, "clicked", G_CALLBACK(onPrevious), this);
  g_signal_connect(next, "clicked", G_CALLBACK(onNext), this);
  g_signal_connect(close, "clicked", G_CALLBACK(onStop), this);
  // Shift+Enter, before the field turns it into a plain activation.
  keys_ = gtk_event_controller_key_new();
  // The key event travels from the window down to the text widget inside the entry. In the capture
  // phase the entry's controller sees it on the way down, ahead of that inner widget.
  gtk_event_controller_set_propagation_phase(keys_, GTK_PHASE_CAPTURE);
  g_signal_connect(keys_, "key-pressed", G_CALLBACK(onKey), this);
  gtk_widget_add_controller(entry_, keys_);
}

FindBar::~FindBar() {
  // The widgets can outlive this object if a parent still holds bar_, and a later signal would
  // then call into freed memory. The key controller is no child widget, so the loop below would
  // not reach it; it belongs to entry_ and must be handled while bar_ is still held.
  g_signal_handlers_disconnect_by_data(keys_, this);
  g_signal_handlers_disconnect_by_data(entry_, this);
  // The three buttons are not kept as members, so they are found by walking the bar's children.
  for (GtkWidget* c = gtk_widget_get_first_child(bar_); c != nullptr; c = gtk_widget_get_next_sibling(c))
    g_signal_handlers_disconnect_by_data(c, this);
  g_object_unref(bar_);
}

// The search is opened first because update() shows the bar only while find_.isOpen() holds.
// Selecting from 0 to -1 covers the whole text, so typing replaces the old query.
void FindBar::present() {
  find_.open();
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

// Ends the search before the callback moves the focus. The bar is not hidden here: that follows
// from isOpen() in update(). An empty `closed_` is allowed.
void FindBar::close() {
  find_.close();
  if (closed_) closed_();
}

void FindBar::update() {
  gtk_widget_set_visible(bar_, find_.isOpen());
  // With an empty query the count is replaced by nullopt, so the label stays blank instead of
  // reporting on a search for nothing.
  gtk_label_set_text(GTK_LABEL(count_), matchesText(find_.query().empty() ? std::nullopt : find_.matches()).c_str());
  // An empty optional does not equal 0, so a count that is still due is not coloured as "no
  // results".
  if (find_.matches() == 0)
    gtk_widget_add_css_class(count_, "none");
  else
    gtk_widget_remove_css_class(count_, "none");
}

// GTK calls this from C code, which an exception must not cross, and noexcept would end the
// program if one got out. So it is caught and logged here, as in the other handlers.
void FindBar::onChanged(GtkSearchEntry* entry, gpointer self) noexcept {
  try {
    static_cast<FindBar*>(self)->find_.setQuery(gtk_editable_get_text(GTK_EDITABLE(entry)));
  } catch (...) {
    logCaught("Find bar query");
  }
}

// The null widget is fine because onNext ignores its first argument and takes the field from
// `self`.
void FindBar::onActivate(GtkSearchEntry*, gpointer self) noexcept { onNext(nullptr, self); }

void FindBar::onNext(GtkWidget*, gpointer self) noexcept {
  auto* bar = static_cast<FindBar*>(self);
  try {
    // Enter right after typing: the field may not have told the search yet.
    bar->find_.setQuery(gtk_editable_get_text(GTK_EDITABLE(bar->entry_)));
    bar->find_.next();
  } catch (...) {
    logCaught("Find bar next");
  }
}

void FindBar::onPrevious(GtkWidget*, gpointer self) noexcept {
  auto* bar = static_cast<FindBar*>(self);
  try {
    // As in onNext, the current text is handed over first, so the step back applies to what the
    // field shows.
    bar->find_.setQuery(gtk_editable_get_text(GTK_EDITABLE(bar->entry_)));
    bar->find_.previous();
  } catch (...) {
    logCaught("Find bar previous");
  }
}

void FindBar::onStop(GtkWidget*, gpointer self) noexcept {
  try {
    static_cast<FindBar*>(self)->close();
  } catch (...) {
    logCaught("Find bar close");
  }
}

gboolean FindBar::onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self) noexcept {
  // The mask test looks at Shift alone, so Caps Lock or Num Lock in `state` does not spoil the
  // match. Returning TRUE stops the event; otherwise the entry would also emit "activate" and
  // onNext would undo the step just taken.
  if ((keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) && (state & GDK_SHIFT_MASK) != 0) {
    onPrevious(nullptr, self);
    return TRUE;
  }
  return FALSE;
}

}  // namespace orvia::gtk
