/*
 * Maps the reads onto open, pread and fsync; the read and sync loops repeat a call that a signal
 * interrupted, so EINTR never reaches their callers.
 */
#include "app/platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvia {

int openForReading(const std::filesystem::path& file) { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); }

std::int64_t readAt(int file, void* buffer, std::size_t count, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(file, buffer, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int syncFile(int file) {
  for (;;) {
    const int result = ::fsync(file);
    if (result != 0 && errno == EINTR) continue;
    return result;
  }
}

}  // namespace orvia
