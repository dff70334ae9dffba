// The app's keys as shortcut controllers of the main window, the mouse's
// back and forward buttons, and the Ctrl+? window that lists the keys.
//
// Most keys are taken in the capture phase, before the page sees them, as
// browsers do. Ctrl+F comes in the bubble phase: WebKit hands a key back to
// the window only when the page did not handle it, so a page with its own
// Ctrl+F (an editor) keeps it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/shell/keyboard_actions.h"

namespace orvia::gtk {

class KeyboardShortcuts {
 public:
  // The controllers sit on `scope` and act for the whole window it is in.
  KeyboardShortcuts(GtkWidget* scope, KeyboardActions& actions, std::function<void()> find);
  ~KeyboardShortcuts();
  KeyboardShortcuts(const KeyboardShortcuts&) = delete;
  KeyboardShortcuts& operator=(const KeyboardShortcuts&) = delete;

  void showHelp();

 private:
  using Action = std::function<void()>;
  void add(GtkEventController* controller, const char* triggers, Action action);
  void addMouseButton(guint button, Action action);

  GtkWidget* scope_;
  std::vector<GtkEventController*> controllers_;
  std::vector<std::unique_ptr<Action>> actions_;
  GtkWidget* help_ = nullptr;
};

}  // namespace orvia::gtk
