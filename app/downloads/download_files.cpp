/*
 * Checks and numbers target names, and copies a file into a folder without replacing one already
 * there. copyFileAsNew checks the name, fills a PartialFile in the target folder, then offers it
 * one candidate name after another until keepAsNew accepts one. The name that OwnFolder::fileFor
 * records is the one its destructor later uses to leave the file in the parent.
 */
#include "app/downloads/download_files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "app/platform/file_io.h"
#include "app/platform/file_names.h"
#include "app/platform/unique_fd.h"

namespace orvia {

Result<std::filesystem::path> fileInside(const std::filesystem::path& folder, std::string_view name) {
  if (auto why = unportableNameReason(name))
    return Error{"nombre de archivo no válido: " + std::string(name) + " (" + *why + ")"};
  // Names are UTF-8; a path made from a narrow string would read them in
  // Windows' ANSI code page.
  return folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string numberedName(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  const auto dot = name.rfind('.');
  // Only the last dot counts, and a leading one starts no extension: with n = 1, "a.tar.gz"
  // becomes "a.tar (1).gz" and ".bashrc" becomes ".bashrc (1)".
  const std::size_t stem = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  return std::string(name.substr(0, stem)) + " (" + std::to_string(n) + ")" + std::string(name.substr(stem));
}

// The emptied path_ tells the other object's destructor that it has no folder left to clear.
OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : parent_(std::move(other.parent_)),
      path_(std::exchange(other.path_, {})),
      name_(std::move(other.name_)),
      handedOver_(other.handedOver_) {}

Result<std::filesystem::path> OwnFolder::fileFor(std::string_view name) {
  auto file = fileInside(path_, name);
  // A rejected name leaves the previously recorded one in place.
  if (file) name_ = std::string(name);
  return file;
}

Result<std::filesystem::path> copyFileAsNew(const std::filesystem::path& source, const std::filesystem::path& folder,
                                            std::string_view name) {
  if (auto checked = fileInside(folder, name); !checked) return checked;
  const UniqueFd in(openForReading(source));
  if (!in) return Error{"no se pudo leer " + pathText(source.filename()) + ": " + std::strerror(errno)};
  auto partial = PartialFile::create(folder, PartialFile::Access::AsUmaskAllows);
  if (!partial) return Error{partial.error()};
  if (auto copied = partial.value().appendFrom(in.get(), source); !copied) return Error{copied.error()};
  // The bytes are copied once; a taken name costs only another keepAsNew call on the same partial
  // file.
  for (int n = 0; n < 10'000; ++n) {
    const std::filesystem::path target = folder / numberedName(name, n);
    auto kept = partial.value().keepAsNew(target);
    if (!kept) return Error{kept.error()};
    if (kept.value()) return target;
  }
  return Error{"no queda un nombre libre para " + std::string(name) + " en " + pathText(folder)};
}

}  // namespace orvia
