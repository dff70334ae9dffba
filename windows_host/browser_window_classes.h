// The top-level windows that the in-app browser plug-in opens on its own.
#ifndef ORVIA_HOST_BROWSER_WINDOW_CLASSES_H_
#define ORVIA_HOST_BROWSER_WINDOW_CLASSES_H_

#include <string_view>

// Whole, case-sensitive match against "CustomPlatformView", "InAppBrowser"
// and "WebViewEnvironment".
bool IsBrowserWindowClass(std::wstring_view className);

#endif  // ORVIA_HOST_BROWSER_WINDOW_CLASSES_H_
