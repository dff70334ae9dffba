#include "launch_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(WideToUtf8, Conversions) {
  struct Case {
    const char* name;
    const wchar_t* wide;
    std::string utf8;
  };
  const Case cases[] = {
      {"null", nullptr, ""},
      {"empty", L"", ""},
      {"ascii", L"--flag=1", "--flag=1"},
      {"accents", L"Ma\u00f1ana \u20ac",
       "Ma\xc3\xb1"
       "ana \xe2\x82\xac"},
      {"surrogate pair", L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
      {"unpaired high surrogate",
       L"ab\xd83d"
       L"cd",
       ""},
      {"unpaired low surrogate", L"\xde00", ""},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(WideToUtf8(testCase.wide), testCase.utf8);
  }
}

TEST(CollectLaunchArguments, SplitsAfterTheProgramPath) {
  struct Case {
    const char* name;
    const wchar_t* commandLine;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"program only", L"\"C:\\Program Files\\ORVIA\\orvia_app.exe\"", {}},
      {"word and quoted words", L"orvia_app.exe a \"b c\"", {"a", "b c"}},
      {"non-ASCII", L"orvia_app.exe \u00f1", {"\xc3\xb1"}},
      {"invalid argument keeps its place", L"orvia_app.exe a \xd800 c", {"a", "", "c"}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(CollectLaunchArgumentsFrom(testCase.commandLine), testCase.arguments);
  }
}
