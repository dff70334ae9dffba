/*
 * Checks, with real files on Windows, that no other program can change an installer file between
 * its creation and the release of the reader that finish() returns, and that isProgram goes by the
 * first bytes. Every test works in a scratch folder that TearDown removes, and openAs plays the
 * other program.
 */
#include "app/update/installer.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <io.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/platform/file_io.h"
#include "app/platform/testing/scratch.h"

namespace orvia {
namespace {

class InstallerFileWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing::makeScratchFolder("orvia-installer"); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Another program of the user's trying the file: the Win32 error, or 0
  // when it got in.
  static DWORD openAs(const std::filesystem::path& path, DWORD access) {
    // Sharing everything keeps this open from causing a conflict itself, so a sharing violation
    // can only come from the share mode of the handle already open.
    const HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
    ::CloseHandle(h);
    return 0;
  }
  std::filesystem::path dir;
};

TEST_F(InstallerFileWindowsTest, NobodyWritesRenamesOrDeletesTheCheckedFileUntilItStarts) {
  const auto path = dir / "setup.exe";
  // The temporary stream closes at the end of the statement, so it does not hold the file when
  // create() opens it. The old content must be gone afterwards.
  std::ofstream(path) << "old";
  auto file = InstallerFile::create(path);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file.value().append("MZ new bytes").ok());
  EXPECT_EQ(openAs(path, GENERIC_WRITE), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "while it is written";
  EXPECT_EQ(openAs(path, GENERIC_READ), 0u) << "readers are welcome";

  auto reader = file.value().finish();
  ASSERT_TRUE(reader.ok()) << reader.error();
  char text[32] = {};
  // "MZ new bytes" is 12 bytes, and the zeros behind them end the string for the comparison below.
  ASSERT_EQ(readAt(reader.value().get(), text, sizeof text, 0), 12);
  EXPECT_STREQ(text, "MZ new bytes");
  EXPECT_TRUE(isProgram(reader.value().get()));
  EXPECT_EQ(openAs(path, GENERIC_WRITE), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "between check and start";
  EXPECT_EQ(openAs(path, GENERIC_READ | GENERIC_EXECUTE), 0u) << "the loader may open it";
  EXPECT_FALSE(::DeleteFileW(path.c_str())) << "nor deleted";
  EXPECT_FALSE(::MoveFileExW(path.c_str(), (dir / "otro.exe").c_str(), 0)) << "nor renamed";
  EXPECT_LT(::_write(reader.value().get(), "x", 1), 0) << "read only";
  EXPECT_FALSE(file.value().finish().ok()) << "only once";

  reader.value().reset();
  EXPECT_EQ(openAs(path, GENERIC_WRITE), 0u) << "the user's file again once started";
}

TEST_F(InstallerFileWindowsTest, ProgramsArePeImages) {
  const std::pair<const char*, std::string> cases[] = {
      {"setup.exe", "MZ\x90"}, {"script.sh", "#!/bin/sh\n"}, {"paquete.msi", "\xd0\xcf\x11\xe0"}, {"vacio", ""}};
  for (const auto& [name, bytes] : cases) {
    // Binary mode keeps the "\n" of the script from becoming two bytes.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    const int fd = openForReading(dir / name);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(isProgram(fd), std::string_view(name) == "setup.exe") << name;
    ::_close(fd);
  }
}

}  // namespace
}  // namespace orvia
