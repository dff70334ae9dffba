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

// `folder` / `name` when `name` is one plain file name; otherwise an error
// (so no name can reach the folder itself, its parent or another folder).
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
  // Closes the file and renames it to `target`, replacing a file there.
  Status keepAs(const std::filesystem::path& target);
  const std::filesystem::path& path() const { return path_; }

 private:
  PartialFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void discard();
  int fd_ = -1;
  std::filesystem::path path_;
  std::int64_t size_ = 0;
};

// Copies `source` to `target` through a partial file beside the target; on
// any failure the target is as it was and nothing else is left behind.
Status copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace orvia
