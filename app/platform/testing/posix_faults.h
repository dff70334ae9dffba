// Faults a POSIX test can bring about on its own: a disk that fills up and a
// folder nobody may write in.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace orvia::testing {

// Past the limit the kernel refuses writes (EFBIG, SIGXFSZ ignored), as a
// full disk does; the old limit comes back with the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    applied_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  bool applied() const { return applied_; }

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = SIG_DFL;
  bool applied_ = false;
};

// A folder nobody may create files in; root ignores permission bits, so it
// gets a kernel folder instead.
inline std::filesystem::path unwritableFolder(const std::filesystem::path& scratch) {
  if (::geteuid() == 0) return "/sys";
  auto dir = scratch / "solo-lectura";
  std::filesystem::create_directory(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  return dir;
}

}  // namespace orvia::testing
