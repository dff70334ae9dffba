#include "app/downloads/download_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

#include "app/platform/file_names.h"

namespace orvia {
namespace {

std::string why(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

std::wstring randomSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  constexpr std::wstring_view kDigits = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::wstring out;
  std::uint64_t n = generator();
  for (int i = 0; i < 10; ++i, n /= kDigits.size()) out.push_back(kDigits[n % kDigits.size()]);
  return out;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    if (!::WriteFile(handleOf(fd), bytes.data(), chunk, &n, nullptr) || n == 0) return Error{why(::GetLastError())};
    bytes.remove_prefix(n);
  }
  return okStatus();
}

}  // namespace

// The file is opened exclusively (CREATE_NEW, no link followed: a name that
// exists, a link included, fails) and shared for reading only, so no other
// program writes into it while it is received. Owner-only files take the
// private temporary folder's ACL, which admits the user alone.
Result<PartialFile> PartialFile::create(const std::filesystem::path& folder, Access) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path path = folder / (L".orvia-" + randomSuffix() + L".part");
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
      if (fd >= 0) return PartialFile(fd, std::move(path));
      ::CloseHandle(handle);
      ::DeleteFileW(path.c_str());
      return Error{"no se pudo crear un archivo en " + pathText(folder)};
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return Error{"no se pudo crear un archivo en " + pathText(folder) + ": " + why(error)};
  }
  return Error{"no se pudo crear un archivo en " + pathText(folder)};
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})), size_(other.size_) {}

PartialFile::~PartialFile() { discard(); }

void PartialFile::discard() {
  if (fd_ >= 0) ::_close(std::exchange(fd_, -1));
  if (!path_.empty()) ::DeleteFileW(path_.c_str());
  path_.clear();
}

Status PartialFile::append(std::string_view bytes) {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  if (auto written = writeAll(fd_, bytes); !written)
    return Error{"no se pudo escribir " + pathText(path_.parent_path()) + ": " + written.error()};
  size_ += static_cast<std::int64_t>(bytes.size());
  return okStatus();
}

Status PartialFile::appendFrom(int sourceFd, const std::filesystem::path& source) {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  std::string buffer(256 * 1024, '\0');
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handleOf(sourceFd), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
      return Error{"no se pudo leer " + pathText(source.filename()) + ": " + why(::GetLastError())};
    if (n == 0) return okStatus();
    if (auto written = append(std::string_view(buffer.data(), n)); !written) return written;
  }
}

// Windows files have no mode bits: who may read a file is its folder's ACL,
// which a replaced file keeps by being renamed into that folder.
Status PartialFile::setMode(unsigned) {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  return okStatus();
}

Status PartialFile::sync() {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  if (!::FlushFileBuffers(handleOf(fd_)))
    return Error{"no se pudo escribir " + pathText(path_.parent_path()) + ": " + why(::GetLastError())};
  return okStatus();
}

Status PartialFile::keepAs(const std::filesystem::path& target) {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  // A full disk may only show at close (network shares).
  if (::_close(std::exchange(fd_, -1)) != 0) {
    discard();
    return Error{"no se pudo escribir " + pathText(target.filename())};
  }
  if (!::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const std::string reason = why(::GetLastError());
    discard();
    return Error{"no se pudo escribir " + pathText(target.filename()) + ": " + reason};
  }
  path_.clear();
  return okStatus();
}

Result<bool> PartialFile::keepAsNew(const std::filesystem::path& target) {
  if (path_.empty()) return Error{"el archivo ya está cerrado"};
  if (fd_ >= 0 && ::_close(std::exchange(fd_, -1)) != 0) {
    discard();
    return Error{"no se pudo escribir " + pathText(target.filename())};
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is
  // taken, in the same step that would take it.
  if (!::MoveFileExW(path_.c_str(), target.c_str(), 0)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    discard();
    return Error{"no se pudo escribir " + pathText(target.filename()) + ": " + why(error)};
  }
  path_.clear();
  return true;
}

Result<OwnFolder> OwnFolder::create(const std::filesystem::path& parent) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path path = parent / (L".orvia-" + randomSuffix() + L".d");
    if (::CreateDirectoryW(path.c_str(), nullptr)) return OwnFolder(parent, std::move(path));
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
      return Error{"no se pudo crear un archivo en " + pathText(parent) + ": " + why(error)};
  }
  return Error{"no se pudo crear un archivo en " + pathText(parent)};
}

OwnFolder::~OwnFolder() {
  if (path_.empty()) return;
  if (!name_.empty()) {
    const std::filesystem::path file = path_ / std::u8string(name_.begin(), name_.end());
    const std::filesystem::path left = parent_ / std::u8string(name_.begin(), name_.end());
    if (handedOver_) {
      // A fresh hard link moved into place: the name in the parent is
      // replaced in one step, and the program keeps the path it was given.
      const std::filesystem::path link = parent_ / (L".orvia-" + randomSuffix() + L".part");
      if (::CreateHardLinkW(link.c_str(), file.c_str(), nullptr) &&
          !::MoveFileExW(link.c_str(), left.c_str(), MOVEFILE_REPLACE_EXISTING))
        ::DeleteFileW(link.c_str());
      return;
    }
    ::MoveFileExW(file.c_str(), left.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Status copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  // The source is the app's own copy, which its fetcher may still hold open
  // for writing: a reader that refused to share writing could not open it.
  const HANDLE in = ::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE)
    return Error{"no se pudo leer " + pathText(source.filename()) + ": " + why(::GetLastError())};
  const int inFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(in), _O_RDONLY | _O_BINARY);
  if (inFd < 0) {
    ::CloseHandle(in);
    return Error{"no se pudo leer " + pathText(source.filename())};
  }
  struct Closer {
    int fd;
    ~Closer() { ::_close(fd); }
  } closeIn{inFd};
  // A file the user chose to overwrite may be a symbolic link to where the
  // file really lives: the new file goes over the file it leads to.
  std::filesystem::path destination = target;
  std::error_code ec;
  const bool existed = std::filesystem::is_regular_file(target, ec);
  if (existed) {
    destination = std::filesystem::canonical(target, ec);
    if (ec) return Error{"no se pudo escribir " + pathText(target.filename()) + ": " + ec.message()};
  }
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  auto partial = PartialFile::create(folder, PartialFile::Access::AsUmaskAllows);
  if (!partial) return Error{partial.error()};
  if (auto copied = partial.value().appendFrom(inFd, source); !copied) return copied;
  if (existed) {
    // Without it a crash soon after the move can leave an empty file where
    // the old one was.
    if (auto synced = partial.value().sync(); !synced) return synced;
  }
  return partial.value().keepAs(destination);
}

}  // namespace orvia
