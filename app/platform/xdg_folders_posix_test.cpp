#include "app/platform/xdg_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace orvia {
namespace {

class XdgFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvia-xdg-XXXXXX";
    dir = mkdtemp(pattern);
    const char* old = std::getenv("XDG_CACHE_HOME");
    saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  }
  void TearDown() override {
    if (saved)
      setenv("XDG_CACHE_HOME", saved->c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
    std::filesystem::remove_all(dir);
  }
  static unsigned mode(const std::filesystem::path& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::filesystem::path dir;
  std::optional<std::string> saved;
};

TEST_F(XdgFoldersTest, TemporaryFolderIsPrivateToTheUser) {
  XdgFolders folders;
  auto folder = folders.temporaryFolder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), dir / "cache" / "ORVIA" / "tmp");
  EXPECT_EQ(mode(folder.value()), 0700u);
  EXPECT_EQ(mode(folder.value().parent_path()), 0700u);
}

TEST_F(XdgFoldersTest, AWideOpenFolderIsClosedAgain) {
  const auto folder = dir / "cache" / "ORVIA" / "tmp";
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0777);
  ASSERT_TRUE(XdgFolders().temporaryFolder().ok());
  EXPECT_EQ(mode(folder), 0700u);
}

TEST_F(XdgFoldersTest, ALinkInPlaceOfTheFolderIsRefused) {
  std::filesystem::create_directories(dir / "cache" / "ORVIA");
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "cache" / "ORVIA" / "tmp");
  EXPECT_FALSE(XdgFolders().temporaryFolder().ok());
}

}  // namespace
}  // namespace orvia
