#include "launch_arguments.h"

#include <windows.h>
#include <shellapi.h>

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) {
    return {};
  }
  // WC_ERR_INVALID_CHARS makes a lone surrogate fail the whole conversion
  // instead of turning into U+FFFD, so the app module never sees a mangled
  // argument that looks valid.
  const int sizeWithTerminator =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (sizeWithTerminator == 0) {
    return {};
  }
  const int targetLength = sizeWithTerminator - 1;
  if (targetLength == 0) {
    return {};
  }
  std::string utf8(static_cast<size_t>(targetLength), '\0');
  const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                                            utf8.data(), targetLength, nullptr, nullptr);
  if (converted == 0) {
    return {};
  }
  return utf8;
}

std::vector<std::string> CollectLaunchArgumentsFrom(const wchar_t* commandLine) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** split = CommandLineToArgvW(commandLine, &count);
  if (split == nullptr) {
    return arguments;
  }
  for (int index = 1; index < count; ++index) {
    // A text that cannot be converted keeps its place, so positional
    // arguments after it still line up.
    arguments.push_back(WideToUtf8(split[index]));
  }
  LocalFree(split);
  return arguments;
}

std::vector<std::string> CollectLaunchArguments() { return CollectLaunchArgumentsFrom(GetCommandLineW()); }
