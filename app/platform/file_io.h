// Plain reads of open files that POSIX and Windows spell differently. A file
// is an int descriptor on both: the C runtime's on Windows, whose handle the
// Win32 calls reach through _get_osfhandle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orvia {

// Opens `file` read-only (binary, not inherited by child programs); -1 with
// errno set when it cannot.
int openForReading(const std::filesystem::path& file);

// Reads up to `count` bytes at `offset`, as pread(2): the descriptor's own
// position is left where it was. The bytes read, 0 at the end, -1 with errno
// set on a failure (an interrupted call is tried again).
std::int64_t readAt(int file, void* buffer, std::size_t count, std::uint64_t offset);

// Returns once the file's bytes are on the disk, as fsync(2): 0, or -1 with
// errno set.
int syncFile(int file);

}  // namespace orvia
