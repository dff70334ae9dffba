/*
 * Checks how the preferences path is chosen from HOME and XDG_CONFIG_HOME, and that a store
 * without a path refuses its calls. The tests change the process's environment, so the fixture
 * records both variables first and puts them back afterwards.
 */
#include "app/platform/file_preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvia {
namespace {

class FilePreferencesHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("orvia-prefs-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      // Copied as a string, since a later setenv may invalidate what getenv returned; nullopt
      // remembers that the variable was unset, which differs from empty.
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Without a home of its own the store once fell back to /tmp, where another
// user can create the folder first.
TEST_F(FilePreferencesHomeTest, WithoutAHomeTheStoreRefusesInsteadOfUsingASharedFolder) {
  ::unsetenv("XDG_CONFIG_HOME");
  // The null pointer stands for an unset HOME; the cast gives the list a single element type.
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    if (home == nullptr)
      ::unsetenv("HOME");
    else
      ::setenv("HOME", home, 1);
    const auto path = FilePreferences::defaultPath();
    EXPECT_FALSE(path.ok()) << (home ? home : "unset");
    // The failed result goes in as it is, which picks the constructor that keeps the reason; get()
    // must then return that same text.
    FilePreferences prefs(path);
    const auto read = prefs.get("device_id");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "no hay carpeta personal (HOME)");
    EXPECT_FALSE(prefs.set("device_id", "x").ok());
  }
}

TEST_F(FilePreferencesHomeTest, TheConfigFolderComesFromXdgOrHome) {
  ::setenv("HOME", dir_.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(FilePreferences::defaultPath().value(), dir_ / ".config" / "ORVIA" / "preferences.json");
  ::setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
  ::unsetenv("HOME");
  EXPECT_EQ(FilePreferences::defaultPath().value(), dir_ / "cfg" / "ORVIA" / "preferences.json");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // HOME is still unset from the step above, so there is nothing to fall back on.
  EXPECT_FALSE(FilePreferences::defaultPath().ok()) << "a relative XDG_CONFIG_HOME is ignored";
}

}  // namespace
}  // namespace orvia
