// Folders of the user's session: XDG's on Linux, the known folders on
// Windows. The temporary folder is private to the user: a shared /tmp (or
// C:\Windows\Temp) would let another local user plant or swap a file the app
// is about to open or run.
#pragma once

#include <filesystem>

#include "app/platform/services.h"

namespace orvia {

// Creates `folder` (and its parents) and makes sure it is a real directory,
// not a link, owned by this user, with mode 0700 (on Windows: an ACL of one
// entry, the user's, inheriting nothing).
Status ensurePrivateFolder(const std::filesystem::path& folder);

class XdgFolders final : public FolderLocator {
 public:
  // $XDG_CACHE_HOME/ORVIA/tmp (~/.cache when unset): under the user's own
  // cache, on disk, so a large installer does not fill a RAM-backed runtime
  // folder. Windows: %LOCALAPPDATA%\ORVIA\tmp, else the user's temp folder
  // (GetTempPathW) \ORVIA.
  Result<std::filesystem::path> temporaryFolder() override;
  // $XDG_DOCUMENTS_DIR, else ~/Documents: what is left when the desktop
  // names no documents folder (GlibFolders asks the desktop first).
  // Windows: the Documents known folder.
  Result<std::filesystem::path> documentsFolder() override;
};

}  // namespace orvia
