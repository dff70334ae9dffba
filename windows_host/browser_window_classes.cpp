/*
 * Tells whether a window class name is one of three fixed names, comparing whole string views, so
 * neither a prefix nor different case matches.
 */
#include "browser_window_classes.h"

#include <array>

bool IsBrowserWindowClass(std::wstring_view className) {
  static constexpr std::array<std::wstring_view, 3> kBrowserWindowClasses = {L"CustomPlatformView", L"InAppBrowser",
                                                                             L"WebViewEnvironment"};
  for (std::wstring_view browserClass : kBrowserWindowClasses) {
    if (className == browserClass) {
      return true;
    }
  }
  return false;
}
