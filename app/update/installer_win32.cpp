#include "app/update/installer.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "app/platform/file_io.h"

namespace orvia {
namespace {

std::string why(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

std::string nameOf(const std::filesystem::path& path) {
  const std::u8string text = path.filename().u8string();
  return std::string(text.begin(), text.end());
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

bool isProgram(int file) {
  char head[2] = {};
  return readAt(file, head, sizeof head, 0) == 2 && head[0] == 'M' && head[1] == 'Z';
}

// CREATE_NEW fails on any name that exists, a link included; the writer
// shares the file for reading only, so nobody writes into it meanwhile.
Result<InstallerFile> InstallerFile::create(const std::filesystem::path& path) {
  if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
    return Error{"no se pudo reemplazar " + nameOf(path) + ": " + why(::GetLastError())};
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Error{"no se pudo crear " + nameOf(path) + ": " + why(::GetLastError())};
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    ::DeleteFileW(path.c_str());
    return Error{"no se pudo crear " + nameOf(path)};
  }
  return InstallerFile(UniqueFd(fd), path);
}

Status InstallerFile::append(std::string_view bytes) {
  if (!fd_) return Error{"el instalador ya se cerró"};
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    const BOOL ok = ::WriteFile(handleOf(fd_.get()), bytes.data(), chunk, &n, nullptr);
    if (!ok || n == 0) {
      const std::string reason = ok ? std::string("no se escribió nada") : why(::GetLastError());
      discard();
      return Error{"no se pudo escribir el instalador: " + reason};
    }
    bytes.remove_prefix(n);
  }
  return okStatus();
}

void InstallerFile::discard() {
  // While the writer is open nobody else can have replaced the name (it is
  // shared for reading only, without delete): the name is still this file.
  fd_.reset();
  ::DeleteFileW(path_.c_str());
}

Result<UniqueFd> InstallerFile::finish() {
  if (!fd_) return Error{"el instalador ya se cerró"};
  if (!::FlushFileBuffers(handleOf(fd_.get()))) {
    const std::string reason = why(::GetLastError());
    discard();
    return Error{"no se pudo escribir el instalador: " + reason};
  }
  if (fd_.reset() != 0) return Error{"no se pudo cerrar el instalador"};
  // Between the writer's close and this open another program of the user's
  // could write the file; what it wrote is then what is read here, checked
  // and started, since from here on the share mode lets nobody write,
  // rename or delete it. The system's loader opens a program for reading,
  // which this share mode allows.
  const HANDLE handle = ::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Error{"no se pudo abrir el instalador: " + why(::GetLastError())};
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    return Error{"no se pudo abrir el instalador"};
  }
  return UniqueFd(fd);
}

}  // namespace orvia
