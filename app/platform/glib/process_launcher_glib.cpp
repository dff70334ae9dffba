#include "app/platform/glib/process_launcher_glib.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/glib/launch_environment.h"
#include "app/platform/unique_fd.h"

namespace orvia {
namespace {

std::string errorText(int error) { return std::strerror(error); }

// Copies every byte behind `from`, read from its start, to `to`.
bool copyBytes(int from, int to) {
  char block[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(from, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, block + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    at += n;
  }
}

}  // namespace

Status GlibProcessLauncher::startExecutable(int program, const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  struct stat st {};
  if (::fstat(program, &st) != 0 || !S_ISREG(st.st_mode)) return Error{name + " no es un archivo"};
  if ((st.st_mode & S_IXUSR) == 0 && ::fchmod(program, (st.st_mode & 07777) | S_IXUSR) != 0)
    return Error{"no se pudo marcar como ejecutable: " + errorText(errno)};

  // The child reports a failed exec through this pipe; a successful exec
  // closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error{"no se pudo iniciar el instalador: " + errorText(errno)};
  std::string path = file.string();
  char* argv[] = {path.data(), nullptr};
  // Built before the fork: the child may only make async-signal-safe calls.
  std::vector<std::string> environment = userProgramEnvironment();
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // For a kernel without close_range's marking, the highest descriptor to
  // mark one by one; asked before the fork, like everything the child uses.
  struct rlimit files {};
  const int lastFd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                         : 1 << 16;
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Error{"no se pudo iniciar el instalador: " + errorText(error)};
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec. The installer gets
    // no descriptor of the app's beyond the standard three (a socket or a
    // file left without close-on-exec by a library would outlive the app in
    // it). A script's interpreter reads the script through /dev/fd, so the
    // program's own descriptor has to survive the exec: without it the
    // interpreter finds no /dev/fd/N and the start fails with ENOENT.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < lastFd; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    const int flags = ::fcntl(program, F_GETFD);
    if (flags >= 0) ::fcntl(program, F_SETFD, flags & ~FD_CLOEXEC);
    ::fexecve(program, argv, envp.data());
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t n = 0;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return Error{"no se pudo iniciar el instalador: " + errorText(error)};
  }
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) noexcept { g_spawn_close_pid(child); }, nullptr);
  return okStatus();
}

Status GlibProcessLauncher::openWithDefaultHandler(int document, const std::filesystem::path& file) {
  std::string folder = (file.parent_path() / "abrir-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return Error{"no se pudo preparar el instalador: " + errorText(errno)};
  const std::filesystem::path copy = std::filesystem::path(folder) / file.filename();
  {
    UniqueFd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400));
    if (!out || !copyBytes(document, out.get()) || out.reset() != 0)
      return Error{"no se pudo preparar el instalador: " + errorText(errno)};
  }
  GFile* gfile = g_file_new_for_path(copy.c_str());
  char* uri = g_file_get_uri(gfile);
  g_object_unref(gfile);
  GAppLaunchContext* context = newUserProgramLaunchContext();
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, context, &error);
  g_object_unref(context);
  g_free(uri);
  if (!ok) {
    std::string text = error != nullptr ? error->message : "no hay aplicación para abrir el archivo";
    g_clear_error(&error);
    return Error{"no se pudo abrir el instalador: " + text};
  }
  return okStatus();
}

}  // namespace orvia
