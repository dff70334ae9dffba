// What only POSIX has: file modes, symbolic links, a folder closed by its
// permission bits, and a disk filled by a file-size limit.
#include <sys/stat.h>

#include <fstream>

#include "app/downloads/download_files_test.h"
#include "app/platform/testing/posix_faults.h"

namespace orvia::download_files_test {
namespace {

using testing::unwritableFolder;

TEST_F(DownloadFilesTest, AKeptFileIsTheOwnersAlone) {
  {
    // The inner block ends the PartialFile before the mode is read, so the check is on the file
    // that stays behind once the object is gone.
    auto file = PartialFile::create(dir, PartialFile::Access::OwnerOnly);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file.value().append("contenido"));
    ASSERT_TRUE(file.value().keepAs(dir / "informe.pdf"));
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "informe.pdf").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries; 0600 gives group and others no
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DownloadFilesTest, NoFileInAnUnwritableFolder) {
  const auto folder = unwritableFolder(dir);
  auto file = PartialFile::create(folder, PartialFile::Access::OwnerOnly);
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find(folder.string()), std::string::npos) << file.error();
}

TEST_F(DownloadFilesTest, AFullDiskLeavesNoPartialFile) {
  Status written = okStatus();
  {
    // The first 6 bytes fit under the limit of 8; the next 6 would make 12, so the second append
    // is the one that fails. `file` is declared after the limit and so destroyed before it: the
    // partial file has to go while the limit still holds.
    testing::FileSizeLimit full(8);
    ASSERT_TRUE(full.applied());
    auto file = PartialFile::create(dir, PartialFile::Access::OwnerOnly);
    ASSERT_TRUE(file);
    written = file.value().append("123456");
    if (written) written = file.value().append("789012");
  }
  EXPECT_FALSE(written);
  EXPECT_TRUE(namesIn(dir).empty());
}

TEST_F(DownloadFilesTest, NothingIsCopiedIntoAnUnwritableFolder) {
  std::ofstream(dir / "origen") << "nuevo";
  EXPECT_FALSE(copyFileReplacing(dir / "origen", unwritableFolder(dir) / "copia.pdf"));
  EXPECT_FALSE(copyFileAsNew(dir / "origen", unwritableFolder(dir), "tesis.docx"));
}

// Follows links, so a link gives the mode of the file behind it. A failed stat gives 0, which is
// no case's mode, so a missing file fails the comparison.
unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// lstat looks at the link itself; stat would describe the file it leads to, and S_ISLNK could not
// hold.
bool isLink(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A file the user picks in the save dialog: either the file itself, or a
// link in another folder to it (an absolute or a relative one).
struct ChosenTarget {
  const char* label;
  enum class Via { File, AbsoluteLink, RelativeLink } via;
  unsigned mode;
};

// Two different modes, so a copy that came out with one fixed mode would fail at least one case.
const ChosenTarget kChosenTargets[] = {
    {"file 0640", ChosenTarget::Via::File, 0640},
    {"file 0600", ChosenTarget::Via::File, 0600},
    {"absolute link to 0640", ChosenTarget::Via::AbsoluteLink, 0640},
    {"relative link to 0600", ChosenTarget::Via::RelativeLink, 0600},
};

// Lays out `real/nota.txt` ("anterior", with the case's mode) and returns
// the path the user chose.
std::filesystem::path layOut(const std::filesystem::path& root, const ChosenTarget& c) {
  std::filesystem::create_directories(root / "real");
  std::filesystem::create_directories(root / "elegida");
  std::ofstream(root / "real" / "nota.txt") << "anterior";
  ::chmod((root / "real" / "nota.txt").c_str(), c.mode);
  switch (c.via) {
    case ChosenTarget::Via::File:
      return root / "real" / "nota.txt";
    case ChosenTarget::Via::AbsoluteLink:
      std::filesystem::create_symlink(root / "real" / "nota.txt", root / "elegida" / "enlace.txt");
      break;
    case ChosenTarget::Via::RelativeLink:
      // A relative link is resolved from the folder that holds it: `../real/nota.txt` seen from
      // `elegida` is `root/real/nota.txt`, whatever the current directory is.
      std::filesystem::create_symlink("../real/nota.txt", root / "elegida" / "enlace.txt");
      break;
  }
  return root / "elegida" / "enlace.txt";
}

TEST_F(DownloadFilesTest, ReplacingAChosenFileKeepsItsLinkAndItsMode) {
  std::ofstream(dir / "origen") << "nuevo contenido";
  for (const auto& c : kChosenTargets) {
    // The label doubles as the folder name, so labels must differ and hold no slash; each case
    // then starts from its own tree.
    const auto root = dir / c.label;
    const auto chosen = layOut(root, c);
    const auto status = copyFileReplacing(dir / "origen", chosen);
    ASSERT_TRUE(status) << c.label << ": " << status.error();
    // Read by the real path and not through the link: a new file put in the link's place would
    // leave "anterior" here.
    EXPECT_EQ(readFile(root / "real" / "nota.txt"), "nuevo contenido") << c.label;
    EXPECT_EQ(modeOf(root / "real" / "nota.txt"), c.mode) << c.label;
    EXPECT_EQ(namesIn(root / "real"), std::vector<std::string>{"nota.txt"}) << c.label << ": nothing left beside it";
    if (c.via != ChosenTarget::Via::File) {
      EXPECT_TRUE(isLink(chosen)) << c.label << ": the link stays a link";
      EXPECT_EQ(namesIn(root / "elegida"), std::vector<std::string>{"enlace.txt"}) << c.label;
    }
  }
}

TEST_F(DownloadFilesTest, AFailedReplaceLeavesTheChosenFileAsItWas) {
  // 64 KiB against a limit of 1024 makes the copy fail partway. The source and the old file are
  // both written before the limit applies, since the source would not fit under it.
  std::ofstream(dir / "origen") << std::string(64 * 1024, 'x');
  for (const auto& c : kChosenTargets) {
    const auto root = dir / c.label;
    const auto chosen = layOut(root, c);
    Status status = okStatus();
    {
      testing::FileSizeLimit full(1024);
      ASSERT_TRUE(full.applied());
      status = copyFileReplacing(dir / "origen", chosen);
    }

    EXPECT_FALSE(status) << c.label;
    EXPECT_EQ(readFile(root / "real" / "nota.txt"), "anterior") << c.label;
    EXPECT_EQ(modeOf(root / "real" / "nota.txt"), c.mode) << c.label;
    EXPECT_EQ(namesIn(root / "real"), std::vector<std::string>{"nota.txt"}) << c.label << ": no partial file";
    if (c.via != ChosenTarget::Via::File) {
      EXPECT_TRUE(isLink(chosen)) << c.label;
      EXPECT_EQ(namesIn(root / "elegida"), std::vector<std::string>{"enlace.txt"}) << c.label;
    }
  }
}

}  // namespace
}  // namespace orvia::download_files_test
