#include "app/platform/file_preferences.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvia {
namespace {

class FilePreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("orvia-prefs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FilePreferencesTest, ValuesSurviveANewStoreAndNoTemporaryFileIsLeft) {
  const auto file = dir_ / "ORVIA" / "preferences.json";
  {
    FilePreferences prefs(file);
    EXPECT_FALSE(prefs.get("device_id").value().has_value());
    ASSERT_TRUE(prefs.set("device_id", "vantix_1_abcdefgh").ok());
    ASSERT_TRUE(prefs.set("ultima_url", "https://app.example/x").ok());
  }
  FilePreferences again(file);
  EXPECT_EQ(again.get("device_id").value(), "vantix_1_abcdefgh");
  EXPECT_EQ(again.get("ultima_url").value(), "https://app.example/x");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(file.parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(FilePreferencesTest, CorruptFileIsAFailureAndIsNotOverwritten) {
  const auto file = dir_ / "preferences.json";
  std::filesystem::create_directories(dir_);
  std::ofstream(file) << "{\"device_id\": \"vantix_";
  FilePreferences prefs(file);
  EXPECT_FALSE(prefs.get("device_id").ok());
  EXPECT_FALSE(prefs.set("ultima_url", "https://x").ok());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{\"device_id\": \"vantix_");
}

}  // namespace
}  // namespace orvia
