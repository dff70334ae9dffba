/*
 * Gives the C runtime descriptor the same behaviour as on POSIX: the positioned read goes through
 * the Win32 handle and puts the file position back, and Win32 errors become errno values.
 */
#include "app/platform/file_io.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

namespace orvia {

int openForReading(const std::filesystem::path& file) {
  return ::_wopen(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::int64_t readAt(int file, void* buffer, std::size_t count, std::uint64_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // A positioned read on a handle opened for synchronous use moves the
  // handle's position too; pread's callers count on it staying put.
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  // The offset goes in as two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset & 0xffffffffU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  // ReadFile counts in 32 bits, so one call asks for at most 1 GiB.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30));
  const BOOL ok = ::ReadFile(handle, buffer, wanted, &read, &at);
  // Taken before the position is restored, since that call may overwrite it.
  const DWORD error = ::GetLastError();
  ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (!ok && error != ERROR_HANDLE_EOF) {
    errno = error == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
  }
  return static_cast<std::int64_t>(read);
}

int syncFile(int file) { return ::_commit(file); }

}  // namespace orvia
