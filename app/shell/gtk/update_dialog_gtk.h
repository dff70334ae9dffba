// The forced-update dialog on GTK: a modal, undecorated card 350 logical
// pixels wide over the main window that refuses every request to close it.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "app/update/update_dialog.h"

namespace orvia::gtk {

class UpdateDialogGtkFactory final : public UpdateDialogFactory {
 public:
  // `parent` gives the window the dialog belongs to (may give null).
  explicit UpdateDialogGtkFactory(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  std::shared_ptr<UpdateDialogView> open(const UpdateDialogFace& face, std::function<void()> onManualDownload,
                                         std::function<void()> onClosed) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace orvia::gtk
