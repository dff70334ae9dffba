// Scratch folders and environment variables for tests, the same on POSIX
// and Windows.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace orvia::testing {

// A new empty folder under the system's temporary folder, named
// <prefix>-<random>; the caller removes it.
inline std::filesystem::path makeScratchFolder(std::string_view prefix) {
  static std::mt19937_64 generator{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto folder = base / (std::string(prefix) + "-" + std::to_string(generator() % 1'000'000'000));
    if (std::filesystem::create_directory(folder)) return folder;
  }
}

// The C runtime's own copy of the environment, which getenv reads; on
// Windows _putenv_s keeps it and the process's block in step.
inline void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  ::_putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnvironment(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

// Sets a variable for a test's scope and puts back what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setEnvironment(name, *value);
    else
      unsetEnvironment(name);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    if (old_)
      setEnvironment(name_, *old_);
    else
      unsetEnvironment(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace orvia::testing
