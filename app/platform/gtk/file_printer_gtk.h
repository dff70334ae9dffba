// The print dialog for a fetched PDF or image: GTK's own, with its preview,
// modal to the main window. Each page is scaled to fit the paper.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "app/platform/services.h"

namespace orvia::gtk {

class FilePrinterGtk final : public FilePrinter {
 public:
  struct Options {
    // For tests of the whole client: "cancel", "fail:<text>" or
    // "export:<folder>" (prints to <folder>/<title>.pdf without a dialog).
    // Empty: ask the user.
    std::string scriptedAnswer;
  };

  // `parent` gives the window the dialog belongs to (may give null).
  explicit FilePrinterGtk(std::function<GtkWindow*()> parent, Options options = {})
      : parent_(std::move(parent)), options_(std::move(options)) {}

  Task<Status> printFile(std::filesystem::path file, std::string title, PrintableKind kind) override;

 private:
  std::function<GtkWindow*()> parent_;
  Options options_;
};

}  // namespace orvia::gtk
