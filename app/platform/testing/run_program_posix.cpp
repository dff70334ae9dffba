/*
 * Spawns a program with its standard streams on the null device, waits for it and reduces the
 * outcome to true or false. Names pass through findProgram unchanged because posix_spawnp searches
 * PATH itself.
 */
#include "app/platform/testing/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orvia::testing {

std::string findProgram(const std::string& name) { return name; }

bool runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The list must end in a null pointer; the others point into `args`.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  pid_t done = 0;
  // A signal may interrupt the wait, which then starts again.
  while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure too.
  return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string programHeader() { return "#!/bin/sh\n"; }

std::string pathForProgram(const std::filesystem::path& file) { return file.string(); }

}  // namespace orvia::testing
