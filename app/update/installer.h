// The installer on disk: its name, its file, and how it is started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/platform/result.h"

namespace orvia {

// Replaces each of < > : " / \ | ? * # with "_"; nothing else changes.
std::string sanitizeFileName(std::string_view name);

// The URL text after its last "/" (query and fragment included, nothing
// decoded), sanitised, so the file always stays inside its folder.
std::string installerFileName(std::string_view url);

// Where the installer's detached signature is published: ".minisig" after
// the URL's path, the query (and fragment) kept after it.
std::string signatureUrl(std::string_view installerUrl);

// 1023 B, 1.0 KB, 1024.0 KB, 1.0 MB.
std::string formatBytes(std::int64_t n);

// A progress value as the whole percentage shown under the bar ("50%").
std::string percentText(double progress);

// An absolute http or https URL with a host.
Status checkDownloadUrl(std::string_view url);

// A program the kernel can run itself (ELF, or a script with "#!"); other
// files are opened with the desktop's handler for their type.
bool isProgram(const std::filesystem::path& file);

// The installer file, written as the body arrives. Any file of the same name
// is removed first and the new one is created exclusively and not through a
// link, readable by the user only.
class InstallerFile {
 public:
  static Result<InstallerFile> create(const std::filesystem::path& path);
  InstallerFile(InstallerFile&& other) noexcept;
  InstallerFile& operator=(InstallerFile&&) = delete;
  InstallerFile(const InstallerFile&) = delete;
  ~InstallerFile();

  Status append(std::string_view bytes);
  Status close();

 private:
  explicit InstallerFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orvia
