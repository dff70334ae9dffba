// The "busy" dialog of a download on GTK: a small modal window without
// buttons, a spinner and its text; how much has arrived once the size is
// known. Several can be open at once; they stack.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "app/platform/user_feedback.h"

namespace orvia::gtk {

class ProgressDialogsGtk final : public ProgressDialogs {
 public:
  // `parent` gives the window the dialogs belong to (may give null).
  explicit ProgressDialogsGtk(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  std::unique_ptr<ProgressHandle> open(std::string text) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace orvia::gtk
