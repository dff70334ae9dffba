// The files a download writes. Every file is first written under a fresh
// hidden name in its final folder and only then renamed into place, so a
// failed or cut-off transfer or copy never leaves a half file under the
// name the user sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/platform/result.h"

namespace orvia {

// `folder` / `name` when `name` is one plain file name on Linux and Windows
// alike (unportableNameReason); otherwise an error, so no name can reach the
// folder itself, its parent, another folder or drive, or a Windows device.
Result<std::filesystem::path> fileInside(const std::filesystem::path& folder, std::string_view name);

// A file being received. Destroying it before keepAs() removes it.
class PartialFile {
 public:
  enum class Access { OwnerOnly, AsUmaskAllows };
  static Result<PartialFile> create(const std::filesystem::path& folder, Access access);
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  PartialFile(const PartialFile&) = delete;
  ~PartialFile();

  Status append(std::string_view bytes);
  // Appends the whole of an open file, in the kernel where it can.
  Status appendFrom(int sourceFd, const std::filesystem::path& source);
  std::int64_t size() const { return size_; }
  Status setMode(unsigned mode);
  // Returns once the bytes are on the disk.
  Status sync();
  // Closes the file and renames it to `target`, replacing a file there.
  Status keepAs(const std::filesystem::path& target);
  // Closes the file and gives it the name `target` only when nothing has
  // that name yet: false when something has (the file stays partial, for
  // another name).
  Result<bool> keepAsNew(const std::filesystem::path& target);
  const std::filesystem::path& path() const { return path_; }

 private:
  PartialFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void discard();
  int fd_ = -1;
  std::filesystem::path path_;
  std::int64_t size_ = 0;
};

// A folder of one file's own, made fresh inside the private temporary
// folder: another download of the same name can come and go meanwhile
// without touching this one's file. When it goes, its file is left in the
// parent folder under its own name (replacing one there), where the user
// finds it, and the folder goes with anything else in it, a partial file
// included.
class OwnFolder {
 public:
  static Result<OwnFolder> create(const std::filesystem::path& parent);
  OwnFolder(OwnFolder&& other) noexcept;
  OwnFolder& operator=(OwnFolder&&) = delete;
  OwnFolder(const OwnFolder&) = delete;
  ~OwnFolder();

  const std::filesystem::path& path() const { return path_; }
  // Where the file named `name` goes in this folder (see fileInside).
  Result<std::filesystem::path> fileFor(std::string_view name);
  // Another program was handed the file by its path and may open it later:
  // the parent gets a link to it, and this folder stays.
  void handedToAnotherProgram() { handedOver_ = true; }

 private:
  OwnFolder(std::filesystem::path parent, std::filesystem::path path)
      : parent_(std::move(parent)), path_(std::move(path)) {}
  std::filesystem::path parent_;
  std::filesystem::path path_;
  std::string name_;
  bool handedOver_ = false;
};

// `name` with " (n)" before its extension, as browsers number a second file
// of the same name: ("tesis.docx", 1) -> "tesis (1).docx"; n = 0 is the
// name itself.
std::string numberedName(std::string_view name, int n);

// Copies `source` into `folder` as `name`, or when that is taken as the
// first free "name (1)", "name (2)"...: it never replaces a file, even one
// that appears meanwhile. The path written.
Result<std::filesystem::path> copyFileAsNew(const std::filesystem::path& source, const std::filesystem::path& folder,
                                            std::string_view name);

// Copies `source` to `target` through a partial file beside the target; on
// any failure the target is as it was and nothing else is left behind. An
// existing target gets new content and nothing else: a link stays a link
// (the file it leads to is replaced, through a partial file beside that
// file) and the file keeps its permissions.
Status copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace orvia
