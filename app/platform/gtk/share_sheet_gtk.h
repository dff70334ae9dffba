// The share sheet on the Linux desktop: the "open with" chooser for the
// file, modal to the main window. From the chosen application the user
// sends, opens or prints the file.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "app/platform/services.h"

namespace orvia::gtk {

class ShareSheetGtk final : public ShareSheet {
 public:
  struct Options {
    // For tests of the whole client: answers without showing anything.
    // "cancel", "fail:<text>" or "record:<file>" (appends each shared path
    // and subject to <file>). Empty: ask the user.
    std::string scriptedAnswer;
  };

  // `parent` gives the window the chooser belongs to (may give null).
  explicit ShareSheetGtk(std::function<GtkWindow*()> parent, Options options = {})
      : parent_(std::move(parent)), options_(std::move(options)) {}

  // The origin is for sheets that point at it; a dialog has nothing to
  // point with.
  Task<Status> shareFiles(std::vector<std::filesystem::path> files, std::string subject,
                          std::optional<ShareOrigin> origin) override;

 private:
  std::function<GtkWindow*()> parent_;
  Options options_;
};

}  // namespace orvia::gtk
