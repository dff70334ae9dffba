#include "app/platform/glib/glib_folders.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace orvia {
namespace {

// GLib reads user-dirs.dirs under the configuration folder it saw first, so
// the test points XDG_CONFIG_HOME at its own before GLib looks.
TEST(GlibFoldersTest, DocumentsIsTheFolderTheDesktopNames) {
  char pattern[] = "/tmp/orvia-glib-folders-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  std::filesystem::create_directories(dir / "config");
  std::ofstream(dir / "config" / "user-dirs.dirs") << "# escrito por xdg-user-dirs-update\n"
                                                   << "XDG_DESKTOP_DIR=\"" << (dir / "Escritorio").string() << "\"\n"
                                                   << "XDG_DOCUMENTS_DIR=\"" << (dir / "Documentos").string() << "\"\n";
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (dir / "Documents").c_str(), 1);  // not where desktops say it
  g_reload_user_special_dirs_cache();

  auto documents = GlibFolders().documentsFolder();

  unsetenv("XDG_DOCUMENTS_DIR");
  if (saved) {
    setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(documents) << documents.error();
  EXPECT_EQ(documents.value(), dir / "Documentos");
}

}  // namespace
}  // namespace orvia
