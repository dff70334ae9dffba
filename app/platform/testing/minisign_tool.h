// The real minisign program (Debian's `minisign`), for tests that check the
// verifier against signatures it did not make itself. A key pair without
// password (minisign -G -W) lives in a folder of the test's own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace orvia::testing {

class MinisignTool {
 public:
  // Makes a key pair in `folder`; check available() before use.
  explicit MinisignTool(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    ok_ = !ec && run({"minisign", "-G", "-W", "-p", pub().string(), "-s", sec().string()});
    if (ok_) {
      std::ifstream in(pub());
      std::string comment;
      std::getline(in, comment);
      std::getline(in, publicKey_);
      ok_ = !publicKey_.empty();
    }
  }

  // False when the program is missing or could not make a key.
  bool available() const { return ok_; }
  static const char* missing() { return "the minisign program is not installed (Debian package 'minisign')"; }

  // The base64 line of the public key.
  const std::string& publicKey() const { return publicKey_; }

  // The .minisig text that `minisign -S` writes for the file, or none.
  std::optional<std::string> sign(const std::filesystem::path& file, const std::string& trustedComment) const {
    const auto out = folder_ / (file.filename().string() + ".minisig");
    if (!run({"minisign", "-S", "-s", sec().string(), "-m", file.string(), "-t", trustedComment, "-x", out.string()}))
      return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path pub() const { return folder_ / "minisign.pub"; }
  std::filesystem::path sec() const { return folder_ / "minisign.key"; }

  // Runs a program without a shell, with every stream on /dev/null.
  static bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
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
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::filesystem::path folder_;
  std::string publicKey_;
  bool ok_ = false;
};

}  // namespace orvia::testing
