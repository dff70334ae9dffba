// Shared by the stand-in engine and plug-ins: one line per event, appended
// to the file named by ORVIA_TEST_LOG, so a test sees the order of calls
// across all of them.
#ifndef ORVIA_HOST_TESTING_TEST_LOG_H_
#define ORVIA_HOST_TESTING_TEST_LOG_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace testing_support {

inline std::wstring EnvironmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) {
    return {};
  }
  value.resize(length);
  return value;
}

inline std::string Utf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

inline void AppendTestLog(std::string_view line) {
  const std::wstring path = EnvironmentValue(L"ORVIA_TEST_LOG");
  if (path.empty()) {
    return;
  }
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  std::string text(line);
  text += '\n';
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace testing_support

#endif  // ORVIA_HOST_TESTING_TEST_LOG_H_
