/*
 * Prefers GLib's documents folder.
 */
#include "app/platform/glib/glib_folders.h"

#include <glib.h>

namespace orvia {

Result<std::filesystem::path> GlibFolders::documentsFolder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // A missing or relative name isn't used; XdgFolders answers instead.
  if (documents != nullptr && documents[0] == '/') return std::filesystem::path(documents);
  return xdg_.documentsFolder();
}

}  // namespace orvia
