#include "app/platform/xdg_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvia {
namespace {

std::optional<std::filesystem::path> envPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

Result<std::filesystem::path> home() {
  if (auto h = envPath("HOME")) return *h;
  return Error{"no hay carpeta personal (HOME)"};
}

}  // namespace

Status ensurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return Error{"no se pudo crear " + folder.parent_path().string() + ": " + ec.message()};
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"no se pudo crear " + folder.string() + ": " + std::strerror(errno)};
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Error{"no se pudo leer " + folder.string()};
  if (!S_ISDIR(st.st_mode)) return Error{folder.string() + " no es una carpeta"};
  if (st.st_uid != ::geteuid()) return Error{folder.string() + " pertenece a otro usuario"};
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return Error{"no se pudo proteger " + folder.string()};
  return okStatus();
}

Result<std::filesystem::path> XdgFolders::temporaryFolder() {
  std::filesystem::path cache;
  if (auto c = envPath("XDG_CACHE_HOME")) {
    cache = *c;
  } else {
    auto h = home();
    if (!h) return Error{h.error()};
    cache = h.value() / ".cache";
  }
  const auto folder = cache / "ORVIA" / "tmp";
  // The parent is private too, so nothing above the folder can be swapped.
  if (auto s = ensurePrivateFolder(folder.parent_path()); !s) return Error{s.error()};
  if (auto s = ensurePrivateFolder(folder); !s) return Error{s.error()};
  return folder;
}

Result<std::filesystem::path> XdgFolders::documentsFolder() {
  if (auto d = envPath("XDG_DOCUMENTS_DIR")) return *d;
  auto h = home();
  if (!h) return Error{h.error()};
  return h.value() / "Documents";
}

}  // namespace orvia
