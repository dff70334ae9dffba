// The real minisign program (Debian's `minisign`), for tests that check the
// verifier against signatures it did not make itself. A key pair without
// password (minisign -G -W) lives in a folder of the test's own.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform/testing/run_program.h"

namespace orvia::testing {

class MinisignTool {
 public:
  // Makes a key pair in `folder`; check available() before use.
  explicit MinisignTool(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    ok_ = !ec && !program_.empty() &&
          runProgram({program_, "-G", "-W", "-p", pathForProgram(pub()), "-s", pathForProgram(sec())});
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
    // Judged by what it wrote too: Wine does not pass a Linux program's
    // exit status on.
    std::error_code ec;
    std::filesystem::remove(out, ec);
    if (!runProgram({program_, "-S", "-s", pathForProgram(sec()), "-m", pathForProgram(file), "-t", trustedComment,
                     "-x", pathForProgram(out)}))
      return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) return std::nullopt;
    return text.str();
  }

 private:
  std::filesystem::path pub() const { return folder_ / "minisign.pub"; }
  std::filesystem::path sec() const { return folder_ / "minisign.key"; }

  std::filesystem::path folder_;
  std::string program_ = findProgram("minisign");
  std::string publicKey_;
  bool ok_ = false;
};

}  // namespace orvia::testing
