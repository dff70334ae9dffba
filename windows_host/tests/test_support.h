// Helpers shared by the host's tests.
#ifndef ORVIA_HOST_TESTS_TEST_SUPPORT_H_
#define ORVIA_HOST_TESTS_TEST_SUPPORT_H_

#include <windows.h>

#include "testing/test_log.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Sets environment variables for the life of the object and restores what was
// there before.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::wstring& name, const std::wstring& value);

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

// A fresh, empty test log, named in ORVIA_TEST_LOG while the object lives.
class TestLog {
 public:
  TestLog();
  ~TestLog();
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  std::vector<std::string> Lines() const;
  // Lines that start with the prefix, in order.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
  int Count(const std::string& line) const;
  // Index of the first line equal to `line`, -1 if absent.
  int IndexOf(const std::string& line) const;
  std::string Text() const;

 private:
  std::wstring path_;
  ScopedEnvironment environment_;
};

// Dispatches this thread's messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 5000);
void PumpFor(DWORD milliseconds);

std::wstring ExecutableDirectory();
// Shared with the stand-in engine and plug-ins.
using testing_support::EnvironmentValue;
using testing_support::Utf8;

// The native plug-ins as the stand-ins log their registration, in order.
inline const std::vector<std::string> kPluginRegistrations = {
    "publish FirebaseCorePlugin:firebase_core", "publish InAppBrowserPlugin:in_app_browser",
    "publish PermissionPlugin:permission",      "publish SharePlugin:share",
    "publish UrlLauncherPlugin:url_launcher",
};
std::string ReadFileText(const std::wstring& path);

}  // namespace test_support

#endif  // ORVIA_HOST_TESTS_TEST_SUPPORT_H_
