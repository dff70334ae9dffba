#include "app/platform/file_preferences.h"

// windows.h first: the rest build on it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/platform/testing/scratch.h"

namespace orvia {
namespace {

TEST(FilePreferencesWindows, TheFileLivesInTheUsersRoamingAppData) {
  const auto path = FilePreferences::defaultPath();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(path.value().is_absolute());
  EXPECT_EQ(path.value().filename(), "preferences.json");
  EXPECT_EQ(path.value().parent_path().filename(), "ORVIA");
  EXPECT_EQ(path.value().parent_path().parent_path().filename(), "Roaming");
}

// MoveFileExW cannot replace a file that another handle holds open, where
// a rename on Linux would. The write fails, said to the caller, and costs no
// value: the next write after the reader lets go carries them all.
TEST(FilePreferencesWindows, AReaderHoldingTheOldFileDoesNotCostTheNewValues) {
  const auto dir = testing::makeScratchFolder("orvia-prefs-win");
  const auto file = dir / "preferences.json";
  {
    FilePreferences prefs(file);
    ASSERT_TRUE(prefs.set("ultima_url", "https://a.example/").ok());
  }
  {
    FilePreferences prefs(file);
    {
      const HANDLE holding = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(holding, INVALID_HANDLE_VALUE);
      EXPECT_FALSE(prefs.set("ultima_url", "https://c.example/").ok()) << "the failure is told";
      EXPECT_EQ(prefs.get("ultima_url").value(), "https://c.example/");
      ::CloseHandle(holding);
    }
    EXPECT_TRUE(prefs.set("device_id", "vantix_1_abcdefgh").ok());
  }
  FilePreferences again(file);
  EXPECT_EQ(again.get("ultima_url").value(), "https://c.example/");
  EXPECT_EQ(again.get("device_id").value(), "vantix_1_abcdefgh");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvia
