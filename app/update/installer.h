// The installer on disk: its name, its file, and how it is started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/platform/result.h"
#include "app/platform/unique_fd.h"

namespace orvia {

// Replaces each of < > : " / \ | ? * # with "_"; nothing else changes.
std::string sanitizeFileName(std::string_view name);

// The URL text after its last "/" (query and fragment included, nothing
// decoded), sanitised and made a plain file name on Linux and Windows alike
// (portableFileName), so the file always stays inside its folder.
std::string installerFileName(std::string_view url);

// Where the installer's detached signature is published: ".minisig" after
// the URL's path, the query (and fragment) kept after it.
std::string signatureUrl(std::string_view installerUrl);

// A progress value as the whole percentage shown under the bar ("50%").
std::string percentText(double progress);

// An absolute http or https URL with a host.
Status checkDownloadUrl(std::string_view url);

// The installer's file name as published: the last part of the URL's path,
// without query or fragment, nothing decoded ("setup.run?v=2" → "setup.run").
std::string publishedFileName(std::string_view url);

// The trusted comment that the publisher's signature of a release's
// installer carries: "orvia <version>+<build> <file name>", for example
// "orvia 5.2.0+60 orvia-setup-5.2.0.run". A signature alone proves only that
// the publisher signed some installer; the comment says which, so an older
// signed installer cannot be passed off as the latest release.
std::string releaseComment(std::string_view version, std::int64_t build, std::string_view fileName);

// A program the kernel can run itself (ELF, or a script with "#!"; on
// Windows a PE image, "MZ"); other files are opened with the desktop's
// handler for their type. Reads the open file from its start.
bool isProgram(int file);

// The installer file, written as the body arrives. Any file of the same name
// is removed first and the new one is created exclusively and not through a
// link, readable by the user only. A file that could not be written whole
// (a full disk, say) is removed.
class InstallerFile {
 public:
  static Result<InstallerFile> create(const std::filesystem::path& path);
  InstallerFile(InstallerFile&& other) noexcept = default;
  InstallerFile& operator=(InstallerFile&&) = delete;
  InstallerFile(const InstallerFile&) = delete;
  // A file that was never finished (a cut connection, a refusal on the way)
  // is only part of an installer: it goes with its writer.
  ~InstallerFile() {
    if (fd_) discard();
  }

  Status append(std::string_view bytes);
  // Ends the writing and gives a copy of the file's bytes in memory, sealed
  // and open for reading only. The file on disk stays the user's to write:
  // a descriptor of it would pin the file but not its bytes, and a script is
  // read by its interpreter only as it runs. The copy cannot change, so the
  // bytes checked are the bytes started.
  //
  // Windows has no sealed memory file, and a program starts from its path.
  // There the file is opened again for reading with a share mode that lets
  // no one write, rename or delete it while that descriptor is open: the
  // bytes checked through it are the bytes the system loads, as long as it
  // stays open until the program has started. Reading and running share it.
  Result<UniqueFd> finish();

 private:
  InstallerFile(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  void discard();
  UniqueFd fd_;
  std::filesystem::path path_;
};

}  // namespace orvia
