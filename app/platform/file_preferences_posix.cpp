/*
 * Finds the file's place from the environment, reads it whole, and replaces it so that a reader
 * sees either the old text or the new. A replacement goes through a fixed order: write the
 * temporary file, sync it, rename it over the target, sync the folder. A failure before or at the
 * rename removes the temporary file and leaves the old one in place.
 */
#include "app/platform/file_preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvia {
namespace {

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value counts as absent, so the next candidate is tried.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

Result<std::filesystem::path> FilePreferences::defaultPath() {
  std::filesystem::path base;
  if (auto config = absoluteEnv("XDG_CONFIG_HOME")) {
    base = *config;
  } else if (auto home = absoluteEnv("HOME")) {
    base = *home / ".config";
  } else {
    return Error{"no hay carpeta personal (HOME)"};
  }
  return base / "ORVIA" / "preferences.json";
}

Result<std::optional<std::string>> FilePreferences::readText(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file is "nothing"; other errors, such as no permission, are failures.
  if (fd < 0 && errno == ENOENT) return std::optional<std::string>{};
  if (fd < 0) return Error{"cannot read " + file.string() + ": " + std::strerror(errno)};
  std::string text;
  char block[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, block, sizeof block)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  // Kept before close, which may change errno.
  const int readError = errno;
  ::close(fd);
  if (n < 0) return Error{"cannot read " + file.string() + ": " + std::strerror(readError)};
  return std::optional<std::string>(std::move(text));
}

Status FilePreferences::replaceDurably(const std::filesystem::path& file, const std::string& text,
                                       const SyncFile& sync) {
  // In the target's own folder, because rename is atomic only within one file system.
  std::string temp = file.string() + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Error{std::string("cannot write preferences: ") + std::strerror(errno)};
  bool written = true;
  // write may take fewer bytes than asked: if 4096 of 10000 go in, the next call starts at 4096.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Synced before the rename; otherwise a crash could leave the new name on a file whose bytes
  // never arrived.
  written = written && sync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written || std::rename(temp.c_str(), file.c_str()) != 0) {
    // errno belongs to the rename when the writing went well, else the saved one counts. Read
    // before unlink can change it.
    const std::string reason = std::strerror(written ? errno : saved);
    ::unlink(temp.c_str());
    return Error{"cannot write preferences: " + reason};
  }
  // The rename itself lives in the folder: until the folder is on disk too, a
  // crash can bring back the old file, or none.
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = folder >= 0 && sync(folder) == 0;
  const int syncError = errno;
  if (folder >= 0) ::close(folder);
  // The new file is already in place here; the error says only that the rename may not outlast a
  // crash.
  if (!synced) return Error{std::string("cannot write preferences: ") + std::strerror(syncError)};
  return okStatus();
}

}  // namespace orvia
