// The user's folders as the desktop names them. The documents folder is the
// one the desktop's user-dirs.dirs gives ("~/Documentos" on a Spanish
// desktop), read by GLib; the private temporary folder is XdgFolders'.
#pragma once

#include <filesystem>

#include "app/platform/services.h"
#include "app/platform/xdg_folders.h"

namespace orvia {

class GlibFolders final : public FolderLocator {
 public:
  Result<std::filesystem::path> temporaryFolder() override { return xdg_.temporaryFolder(); }
  // The desktop's documents folder; XdgFolders' when the desktop names none.
  Result<std::filesystem::path> documentsFolder() override;

 private:
  XdgFolders xdg_;
};

}  // namespace orvia
