/*
 * Checks the class-name match against a table of the three accepted names and near misses that
 * differ by length, case or a leading space.
 */
#include "browser_window_classes.h"

#include <gtest/gtest.h>

#include <string>

TEST(BrowserWindowClasses, OnlyTheThreeExactNamesMatch) {
  struct Case {
    const wchar_t* className;
    bool matches;
  };
  const Case cases[] = {
      {L"CustomPlatformView", true},
      {L"InAppBrowser", true},
      {L"WebViewEnvironment", true},
      {L"InAppBrowserHost", false},  // begins with one of them
      {L"InAppBrowse", false},       // a prefix of one of them
      {L"inappbrowser", false},      // case matters
      {L" InAppBrowser", false},
      {L"", false},
      {L"VANTIX_RUNNER_WIN32_WINDOW", false},
  };
  for (const Case& testCase : cases) {
    // Labels a failure with the name's length: 13 is the one with the leading space.
    SCOPED_TRACE(std::wstring(testCase.className).size());
    EXPECT_EQ(IsBrowserWindowClass(testCase.className), testCase.matches);
  }
}
