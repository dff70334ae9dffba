// A comma-decimal locale for tests of number texts. GTK sets the process
// locale from the environment, so under es_EC printf's "%.1f" writes "1,0";
// the app's texts must read the same whatever the locale.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/platform/testing/scratch.h"

namespace orvia::testing {

// Switches the whole process to es_EC.UTF-8 for its lifetime and back to
// "C" afterwards. When the system has no such locale, it is compiled with
// localedef into a private folder named by LOCPATH, so no root rights and
// no change to the system are needed.
class CommaDecimalLocale {
 public:
  CommaDecimalLocale() {
    if (use()) return;
    folder_ = makeScratchFolder("orvia-locale");
    const std::string command =
        "localedef -c -i es_EC -f UTF-8 '" + (*folder_ / "es_EC.UTF-8").string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    setEnvironment("LOCPATH", folder_->string());
    if (!use()) why_ = "es_EC.UTF-8 could not be made (localedef and the 'locales' package are needed)";
  }
  ~CommaDecimalLocale() {
    std::setlocale(LC_ALL, "C");
    if (folder_) {
      unsetEnvironment("LOCPATH");
      std::error_code ec;
      std::filesystem::remove_all(*folder_, ec);
    }
  }
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  // Empty when the locale is in force; otherwise why it is not.
  const std::string& unavailable() const { return why_; }

 private:
  // glibc's name, then the Windows C runtime's.
  static bool use() {
    for (const char* name : {"es_EC.UTF-8", "es-EC", "Spanish_Ecuador"}) {
      if (std::setlocale(LC_ALL, name) == nullptr) continue;
      if (std::string(std::localeconv()->decimal_point) == ",") return true;
      std::setlocale(LC_ALL, "C");
    }
    return false;
  }

  std::optional<std::filesystem::path> folder_;
  std::string why_;
};

}  // namespace orvia::testing
