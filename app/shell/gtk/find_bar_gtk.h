// The find bar over the active tab: a search field, the count of matches,
// previous, next and close. Enter goes to the next match, Shift+Enter to
// the previous one; Escape in the field closes the bar (Escape in the page
// stays the page's, whose dialogs close on it).
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "app/shell/page_find.h"

namespace orvia::gtk {

class FindBar {
 public:
  // `closed` runs when the user closes the bar, to give the page the focus.
  FindBar(PageFind& find, std::function<void()> closed);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  GtkWidget* widget() const { return bar_; }
  // Opens the bar, or selects its text when it is open, with the focus in
  // its field.
  void present();
  // Brings the widgets in line with the search.
  void update();

 private:
  static void onChanged(GtkSearchEntry*, gpointer self) noexcept;
  static void onActivate(GtkSearchEntry*, gpointer self) noexcept;
  static void onNext(GtkWidget*, gpointer self) noexcept;
  static void onPrevious(GtkWidget*, gpointer self) noexcept;
  static void onStop(GtkWidget*, gpointer self) noexcept;
  static gboolean onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self) noexcept;
  void close();

  PageFind& find_;
  std::function<void()> closed_;
  GtkWidget* bar_;
  GtkWidget* entry_;
  GtkWidget* count_;
  GtkEventController* keys_;
};

// "7 coincidencias", "1 coincidencia", "Sin resultados"; empty while the
// count is still due.
std::string matchesText(const std::optional<int>& matches);

}  // namespace orvia::gtk
