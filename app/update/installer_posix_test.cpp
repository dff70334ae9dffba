/*
 * Checks the installer writer and isProgram against real files in a temporary folder. The
 * InstallerFile tests follow its order of calls, create, append, then finish, and interfere
 * between the steps: a link under the name, a rename, a size limit reached halfway. They then look
 * at the disk as well as at the results, since the name and the open file may have parted.
 */
#include "app/update/installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/platform/testing/posix_faults.h"

namespace orvia {
namespace {

class InstallerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/orvia-installer-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(InstallerFileTest, ReplacesAnExistingFileAndNeverWritesThroughALink) {
  const auto target = dir / "victim";
  std::ofstream(target) << "keep";
  const auto path = dir / "setup";
  // A create that followed the link would write into victim; removing the name first takes away
  // only the link, and a regular file then takes its place.
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  auto file = InstallerFile::create(path);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file.value().append("new bytes"));
  ASSERT_TRUE(file.value().finish());
  std::ifstream victim(target);
  std::string kept;
  victim >> kept;
  EXPECT_EQ(kept, "keep");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 9);
}

TEST_F(InstallerFileTest, FinishGivesTheWrittenFileForReadingWhateverItsNameLeadsToNow) {
  const auto path = dir / "setup";
  auto file = InstallerFile::create(path);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file.value().append("#!/bin/sh\necho real\n"));
  // The writer's descriptor follows the file to its new name, so finish, which reopens that
  // descriptor, must return these bytes and not the ones put at the old path.
  std::filesystem::rename(path, dir / "moved");
  std::ofstream(path) << "#!/bin/sh\necho swapped\n";
  auto reader = file.value().finish();
  ASSERT_TRUE(reader.ok()) << reader.error();
  char text[64] = {};
  // Both lines are 10 bytes long, and the zeroed buffer keeps the text terminated for the
  // comparison.
  ASSERT_EQ(::pread(reader.value().get(), text, sizeof text, 0), 20);
  EXPECT_STREQ(text, "#!/bin/sh\necho real\n");
  EXPECT_LT(::write(reader.value().get(), "x", 1), 0) << "read only";
  EXPECT_FALSE(file.value().finish().ok()) << "only once";
}

TEST_F(InstallerFileTest, AFileThatCannotBeWrittenWholeIsRemoved) {
  const auto path = dir / "setup";
  const struct {
    const char* name;
    bool nameTakenMeanwhile;  // by a file that is not the installer's
  } cases[] = {{"the name still leads to it", false}, {"another file has the name now", true}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    auto file = InstallerFile::create(path);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file.value().append("123456"));
    if (c.nameTakenMeanwhile) {
      // The descriptor now belongs to apartado while path names another inode, so discard's device
      // and inode comparison must leave path alone.
      std::filesystem::rename(path, dir / "apartado");
      std::ofstream(path) << "ajeno";
    }
    Status written = okStatus();
    {
      // Six bytes are already written, so a limit of 8 leaves room for two of the next six: append
      // must fail partway and discard the file.
      testing::FileSizeLimit full(8);
      ASSERT_TRUE(full.applied());
      written = file.value().append("789012");
    }

    ASSERT_FALSE(written.ok()) << c.name;
    EXPECT_TRUE(written.error().starts_with("no se pudo escribir el instalador: ")) << written.error();
    EXPECT_FALSE(file.value().finish().ok()) << c.name << ": nothing half written is started";
    if (c.nameTakenMeanwhile) {
      std::ifstream in(path);
      std::string kept;
      in >> kept;
      EXPECT_EQ(kept, "ajeno") << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
  }
}

TEST_F(InstallerFileTest, ProgramsAreElfFilesAndScripts) {
  std::ofstream(dir / "elf", std::ios::binary) << "\x7f"
                                                  "ELF\x02\x01";
  std::ofstream(dir / "script") << "#!/bin/sh\n";
  std::ofstream(dir / "package") << "!<arch>\ndebian-binary";
  std::ofstream(dir / "empty") << "";
  const std::pair<const char*, bool> cases[] = {{"elf", true}, {"script", true}, {"package", false}, {"empty", false}};
  for (const auto& [name, program] : cases) {
    UniqueFd fd(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd) << name;
    // Moving the offset to the end shows that isProgram's read at position 0 ignores it; the empty
    // file ends at 0, hence the exception.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_END) > 0, std::string_view(name) != "empty");
    EXPECT_EQ(isProgram(fd.get()), program) << name << ": read from the start whatever the offset";
  }
}

}  // namespace
}  // namespace orvia
