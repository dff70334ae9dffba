// The real minisign program (Debian's `minisign`), for tests that check the
// verifier against signatures it did not make itself. A key pair without
// password (minisign -G -W) lives in a folder of the test's own.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/testing/run_program.h"

namespace orvia::testing {

class MinisignTool {
 public:
  // Makes a key pair in `folder`; check available() before use.
  explicit MinisignTool(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec || program_.empty()) return;
    // Judged by the files it wrote: Wine neither waits for a Linux program
    // nor passes its exit status on.
    runProgram({program_, "-G", "-W", "-p", pathForProgram(pub()), "-s", pathForProgram(sec())});
    ok_ = waitFor([&] {
      // Both files whole: comment and key, each ending in a newline.
      const std::string pubText = textOf(pub()), secText = textOf(sec());
      if (std::count(pubText.begin(), pubText.end(), '\n') < 2 || std::count(secText.begin(), secText.end(), '\n') < 2)
        return false;
      std::istringstream lines(pubText);
      std::getline(lines, publicKey_);
      std::getline(lines, publicKey_);
      return !publicKey_.empty();
    });
  }

  // False when the program is missing or could not make a key.
  bool available() const { return ok_; }
  static const char* missing() { return "the minisign program is not installed (Debian package 'minisign')"; }

  // The base64 line of the public key.
  const std::string& publicKey() const { return publicKey_; }

  // The .minisig text that `minisign -S` writes for the file, or none.
  std::optional<std::string> sign(const std::filesystem::path& file, const std::string& trustedComment) const {
    const auto out = folder_ / (file.filename().string() + ".minisig");
    std::error_code ec;
    std::filesystem::remove(out, ec);
    runProgram({program_, "-S", "-s", pathForProgram(sec()), "-m", pathForProgram(file), "-t", trustedComment, "-x",
                pathForProgram(out)});
    // Four whole lines: comment, signature, trusted comment, global signature.
    std::string text;
    if (!waitFor([&] {
          text = textOf(out);
          return std::count(text.begin(), text.end(), '\n') >= 4;
        }))
      return std::nullopt;
    return text;
  }

 private:
  // Up to ten seconds, for a program that may still be running.
  template <typename Done>
  static bool waitFor(Done done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  static std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path pub() const { return folder_ / "minisign.pub"; }
  std::filesystem::path sec() const { return folder_ / "minisign.key"; }

  std::filesystem::path folder_;
  std::string program_ = findProgram("minisign");
  std::string publicKey_;
  bool ok_ = false;
};

}  // namespace orvia::testing
