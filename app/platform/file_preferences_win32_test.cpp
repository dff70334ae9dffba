#include "app/platform/file_preferences.h"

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

// MoveFileExW over a file another handle holds open fails where a rename on
// Linux would not: the store must still not lose the values it has.
TEST(FilePreferencesWindows, AReaderHoldingTheOldFileDoesNotCostTheNewValues) {
  const auto dir = testing::makeScratchFolder("orvia-prefs-win");
  const auto file = dir / "preferences.json";
  {
    FilePreferences prefs(file);
    ASSERT_TRUE(prefs.set("ultima_url", "https://a.example/").ok());
  }
  {
    // Readers share for reading, writing and deleting, as the store's own
    // reader does: the move goes through.
    std::ifstream reader(file);
    FilePreferences prefs(file);
    EXPECT_TRUE(prefs.set("ultima_url", "https://b.example/").ok());
  }
  FilePreferences again(file);
  EXPECT_EQ(again.get("ultima_url").value(), "https://b.example/");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvia
