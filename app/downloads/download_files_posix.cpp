/*
 * Creates, fills and names the hidden files and folders through POSIX calls. A PartialFile owns a
 * descriptor and a path: data goes in through the descriptor, then keepAs or keepAsNew closes it
 * and gives the file its final name. An empty path_ means there is nothing left to delete; until
 * then the destructor removes the file. Error texts come from errno, so they are built before any
 * cleanup call that could change it.
 */
#include "app/downloads/download_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

namespace orvia {
namespace {

std::string errnoText() { return std::strerror(errno); }

// Ten base-36 digits need about 3.7e15 values, well within one 64-bit draw. A repeat is still
// possible, so create() in both classes retries when the name exists.
std::string randomSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  std::uint64_t n = generator();
  for (int i = 0; i < 10; ++i, n /= kDigits.size()) out.push_back(kDigits[n % kDigits.size()]);
  return out;
}

// write may take fewer bytes than offered: if 60 of 100 go out, the next round sends the remaining
// 40. A result of zero counts as an error, so the loop cannot spin without progress.
Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{errnoText()};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return okStatus();
}

}  // namespace

Result<PartialFile> PartialFile::create(const std::filesystem::path& folder, Access access) {
  const mode_t mode = access == Access::OwnerOnly ? 0600 : 0666;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path path = folder / (".orvia-" + randomSuffix() + ".part");
    // O_EXCL makes the open fail with EEXIST when the name is taken, even by a link, and only that
    // error earns a new suffix. The umask still applies to the mode: 0666 under umask 022 gives
    // 0644.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return PartialFile(fd, std::move(path));
    if (errno != EEXIST) return Error{"no se pudo crear un archivo en " + folder.string() + ": " + errnoText()};
  }
  return Error{"no se pudo crear un archivo en " + folder.string()};
}

// With -1 and an empty path, the moved-from object's destructor neither closes the descriptor nor
// unlinks the file.
PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})), size_(other.size_) {}

PartialFile::~PartialFile() { discard(); }

// A repeated call does nothing, which the failure paths of keepAs and keepAsNew need: they call
// it, and the destructor calls it again.
void PartialFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Status PartialFile::append(std::string_view bytes) {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  if (auto written = writeAll(fd_, bytes); !written)
    return Error{"no se pudo escribir " + path_.parent_path().string() + ": " + written.error()};
  // Counted only after the whole piece is written; a failure midway leaves size_ unchanged.
  size_ += static_cast<std::int64_t>(bytes.size());
  return okStatus();
}

Status PartialFile::appendFrom(int sourceFd, const std::filesystem::path& source) {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  const auto readError = [&] { return Error{"no se pudo leer " + source.filename().string() + ": " + errnoText()}; };
  const auto writeError = [&] {
    return Error{"no se pudo escribir " + path_.parent_path().string() + ": " + errnoText()};
  };
  // copy_file_range keeps a large file out of this process's memory; other
  // file systems (or kernels) get a plain read/write loop.
  for (;;) {
    // Null offsets make the kernel advance both descriptors' own positions, so the fallback loop
    // below continues where this one stopped, even after some chunks were copied.
    const ssize_t n = ::copy_file_range(sourceFd, nullptr, fd_, nullptr, std::size_t{64} * 1024 * 1024, 0);
    if (n > 0) {
      size_ += n;
      continue;
    }
    if (n == 0) return okStatus();
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return errno == EBADF || errno == EISDIR ? readError() : writeError();
  }
  std::string buffer(std::size_t{256} * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(sourceFd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return readError();
    if (n == 0) return okStatus();
    // append adds to size_ itself, so this loop must not add n again.
    if (auto written = append(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written) return written;
  }
}

Status PartialFile::setMode(unsigned mode) {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0)
    return Error{"no se pudo escribir " + path_.parent_path().string() + ": " + errnoText()};
  return okStatus();
}

Status PartialFile::sync() {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) return Error{"no se pudo escribir " + path_.parent_path().string() + ": " + errnoText()};
  }
  return okStatus();
}

Status PartialFile::keepAs(const std::filesystem::path& target) {
  if (fd_ < 0) return Error{"el archivo ya está cerrado"};
  // A full disk may only show at close (network file systems).
  if (::close(std::exchange(fd_, -1)) != 0) {
    // Saved first because the unlink in discard can overwrite errno. fd_ is already -1 here, so
    // discard does not close the descriptor a second time.
    const std::string why = errnoText();
    discard();
    return Error{"no se pudo escribir " + target.filename().string() + ": " + why};
  }
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    const std::string why = errnoText();
    discard();
    return Error{"no se pudo escribir " + target.filename().string() + ": " + why};
  }
  // The hidden name no longer exists after the rename; forgetting it keeps the destructor from
  // unlinking anything.
  path_.clear();
  return okStatus();
}

Result<OwnFolder> OwnFolder::create(const std::filesystem::path& parent) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path path = parent / (".orvia-" + randomSuffix() + ".d");
    if (::mkdir(path.c_str(), 0700) == 0) return OwnFolder(parent, std::move(path));
    if (errno != EEXIST) return Error{"no se pudo crear un archivo en " + parent.string() + ": " + errnoText()};
  }
  return Error{"no se pudo crear un archivo en " + parent.string()};
}

OwnFolder::~OwnFolder() {
  // A moved-from folder has nothing to leave behind or remove.
  if (path_.empty()) return;
  if (!name_.empty()) {
    const std::filesystem::path file = path_ / name_;
    const std::filesystem::path left = parent_ / name_;
    if (handedOver_) {
      // A fresh link renamed into place: the name in the parent is replaced
      // in one step, and the program keeps the path it was given.
      const std::filesystem::path link = parent_ / (".orvia-" + randomSuffix() + ".part");
      // If the link cannot be made, the parent stays as it was; if the rename fails, the temporary
      // link is removed. Either way the return below skips remove_all, so the path given out
      // remains.
      if (::link(file.c_str(), link.c_str()) == 0 && ::rename(link.c_str(), left.c_str()) != 0) ::unlink(link.c_str());
      return;
    }
    (void)::rename(file.c_str(), left.c_str());
  }
  // The error_code overload reports failure without throwing, as a destructor must not. The rename
  // has to come first, since whatever is still in the folder is deleted here.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Result<bool> PartialFile::keepAsNew(const std::filesystem::path& target) {
  // Tests path_ and not fd_: a call that found its name taken has closed the descriptor but kept
  // the file, and the next call must go straight on to the link.
  if (path_.empty()) return Error{"el archivo ya está cerrado"};
  if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) {
    const std::string why = errnoText();
    discard();
    return Error{"no se pudo escribir " + target.filename().string() + ": " + why};
  }
  // A link, unlike a rename, fails when the name is taken.
  if (::link(path_.c_str(), target.c_str()) != 0) {
    // No discard here, so copyFileAsNew can try "name (1)" with the same bytes.
    if (errno == EEXIST) return false;
    const std::string why = errnoText();
    discard();
    return Error{"no se pudo escribir " + target.filename().string() + ": " + why};
  }
  ::unlink(path_.c_str());
  // The data now lives on under the target name alone.
  path_.clear();
  return true;
}

Status copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Error{"no se pudo leer " + source.filename().string() + ": " + errnoText()};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeIn{in};
  // A file the user chose to overwrite may be a link to where the file
  // really lives, or have permissions other programs rely on: the rename
  // goes over the file the link leads to, and the new file takes the old
  // one's mode. The set-id bits stay behind, as a write to the file itself
  // would clear them.
  std::filesystem::path destination = target;
  // Stays empty when there is no regular file at the target; the new file then keeps the mode the
  // umask gave it.
  std::optional<unsigned> keptMode;
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // realpath allocates the result itself when given no buffer, hence the free once it is copied.
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) return Error{"no se pudo escribir " + target.filename().string() + ": " + errnoText()};
    destination = resolved;
    std::free(resolved);
    // Keeps only the permission bits: a mode of 04755 becomes 0755.
    keptMode = old.st_mode & 0777;
  }
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  // Created beside the resolved file, not beside the link, so the final rename stays within one
  // folder.
  auto partial = PartialFile::create(folder, PartialFile::Access::AsUmaskAllows);
  if (!partial) return Error{partial.error()};
  if (auto copied = partial.value().appendFrom(in, source); !copied) return copied;
  if (keptMode) {
    // Must precede keepAs, which closes the descriptor that setMode and sync work on. fchmod
    // ignores the umask, so the old bits are restored exactly.
    if (auto moded = partial.value().setMode(*keptMode); !moded) return moded;
    // Without it a crash soon after the rename can leave an empty file
    // where the old one was.
    if (auto synced = partial.value().sync(); !synced) return synced;
  }
  return partial.value().keepAs(destination);
}

}  // namespace orvia
