#include "app/update/installer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace orvia {

bool isProgram(int file) {
  char head[4] = {};
  ssize_t n = 0;
  while ((n = ::pread(file, head, sizeof head, 0)) < 0 && errno == EINTR) {
  }
  if (n >= 4 && std::memcmp(head,
                            "\x7f"
                            "ELF",
                            4) == 0)
    return true;
  return n >= 2 && head[0] == '#' && head[1] == '!';
}

namespace {

std::string errorText(int error) { return std::strerror(error); }

// Not in the headers of every system we build on (the flag came with Linux 6.3).
constexpr unsigned kMemfdExec = 0x0010U;

// An empty file in memory that can be sealed and run. Where the kernel is
// told to make such files unrunnable unless asked (vm.memfd_noexec), it has
// to be asked; a kernel older than that flag refuses it (and runs any), and
// one told to refuse runnable ones still gives a file a document can be
// opened from.
UniqueFd runnableMemoryFile() {
  UniqueFd memory(::memfd_create("orvia-instalador", MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemfdExec));
  if (!memory && (errno == EINVAL || errno == EACCES))
    memory = UniqueFd(::memfd_create("orvia-instalador", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  return memory;
}

// Copies every byte behind `from`, read from its start, to `to`.
bool copyAll(int from, int to) {
  std::string block(std::size_t{256} * 1024, '\0');
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(from, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, block.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    at += n;
  }
}

// The bytes behind `file` in a memory file nobody can change any more, this
// process included: the seals hold for every descriptor of it, also one
// another process of the user opens through /proc. Given open for reading
// only, so no writable descriptor of it remains. A script runs from it as
// from a file on disk: the launcher keeps this descriptor open across the
// exec, and the interpreter reads the script through /dev/fd/N, which leads
// to these same sealed bytes.
Result<UniqueFd> sealedCopy(int file) {
  UniqueFd memory = runnableMemoryFile();
  if (!memory) return Error{"no se pudo preparar el instalador: " + errorText(errno)};
  if (!copyAll(file, memory.get())) return Error{"no se pudo preparar el instalador: " + errorText(errno)};
  if (::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
    return Error{"no se pudo sellar el instalador: " + errorText(errno)};
  const std::string self = "/proc/self/fd/" + std::to_string(memory.get());
  UniqueFd reader(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (!reader) return Error{"no se pudo abrir el instalador: " + errorText(errno)};
  return reader;
}

}  // namespace

Result<InstallerFile> InstallerFile::create(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Error{"no se pudo reemplazar " + path.filename().string() + ": " + errorText(errno)};
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Error{"no se pudo crear " + path.filename().string() + ": " + errorText(errno)};
  return InstallerFile(std::move(fd), path);
}

Status InstallerFile::append(std::string_view bytes) {
  if (!fd_) return Error{"el instalador ya se cerró"};
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = n < 0 ? errorText(errno) : "no se escribió nada";
      discard();
      return Error{"no se pudo escribir el instalador: " + why};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return okStatus();
}

void InstallerFile::discard() {
  // Only while the name still leads to this file: whatever was put there
  // meanwhile is not ours to remove.
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd_.get(), &mine) == 0 && ::lstat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
      mine.st_ino == named.st_ino)
    ::unlink(path_.c_str());
  fd_.reset();
}

Result<UniqueFd> InstallerFile::finish() {
  if (!fd_) return Error{"el instalador ya se cerró"};
  // Opening the descriptor's /proc entry reaches the same file whatever its
  // name leads to by now.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  UniqueFd reader(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  const int openError = errno;
  if (fd_.reset() != 0) return Error{"no se pudo cerrar el instalador: " + errorText(errno)};
  if (!reader) return Error{"no se pudo abrir el instalador: " + errorText(openError)};
  return sealedCopy(reader.get());
}

}  // namespace orvia
