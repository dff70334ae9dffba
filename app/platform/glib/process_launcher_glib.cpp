#include "app/platform/glib/process_launcher_glib.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace orvia {

Status GlibProcessLauncher::startExecutable(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return Error{"no se encontró " + file.filename().string()};
  if ((st.st_mode & S_IXUSR) == 0 && ::chmod(file.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0)
    return Error{"no se pudo marcar como ejecutable: " + std::string(std::strerror(errno))};
  std::string program = file.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return Error{"no se pudo iniciar el instalador: " + std::string(std::strerror(rc))};
  g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return okStatus();
}

Status GlibProcessLauncher::openWithDefaultHandler(const std::filesystem::path& file) {
  GFile* gfile = g_file_new_for_path(file.c_str());
  char* uri = g_file_get_uri(gfile);
  g_object_unref(gfile);
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!ok) {
    std::string text = error != nullptr ? error->message : "no hay aplicación para abrir el archivo";
    g_clear_error(&error);
    return Error{"no se pudo abrir el instalador: " + text};
  }
  return okStatus();
}

}  // namespace orvia
