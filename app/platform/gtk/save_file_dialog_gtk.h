// The save-file dialog on GTK 4.8, which has no GtkFileDialog yet: the
// native file chooser in save mode, modal to the main window. GTK 4's
// chooser always asks before it overwrites an existing file (the GTK 3
// switch for it is gone).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "app/platform/services.h"

namespace orvia::gtk {

class SaveFileDialogGtk final : public FileDialogs {
 public:
  struct Options {
    // Where the dialog opens; empty: the user's download folder, else home.
    std::filesystem::path initialFolder;
    // For tests of the whole client: answers without showing anything.
    // "cancel", "fail:<text>", "folder:<dir>" (the proposed name inside
    // <dir>) or "path:<file>". Empty: ask the user.
    std::string scriptedAnswer;
  };

  // `parent` gives the window the dialog belongs to (may give null).
  explicit SaveFileDialogGtk(std::function<GtkWindow*()> parent, Options options = {})
      : parent_(std::move(parent)), options_(std::move(options)) {}

  Task<Result<std::optional<std::filesystem::path>>> saveFile(std::string title, std::string suggestedName) override;

 private:
  std::function<GtkWindow*()> parent_;
  Options options_;
};

}  // namespace orvia::gtk
