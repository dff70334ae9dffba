#include "app/downloads/download_files.h"
#include "app/platform/testing/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

namespace orvia {
namespace {

using testing::namesIn;
using testing::readFile;

// A folder nobody may create files in; root ignores permission bits, so it
// gets a kernel folder instead.
std::filesystem::path unwritableFolder(const std::filesystem::path& scratch) {
  if (::geteuid() == 0) return "/sys";
  auto dir = scratch / "solo-lectura";
  std::filesystem::create_directory(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  return dir;
}

class DownloadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvia-download-files-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    for (const auto& e : std::filesystem::directory_iterator(dir))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
};

TEST_F(DownloadFilesTest, OnlyPlainNamesStayInsideTheFolder) {
  // "..." and "a\\b" are no plain names on Windows (the folder itself, a
  // sub-folder): refused everywhere (see PortableNames).
  for (const char* bad : {"", ".", "..", "a/b", "/etc/passwd", "../x", "...", "a\\b"})
    EXPECT_FALSE(fileInside(dir, bad)) << bad;
  for (const char* good : {"a.pdf", ".pdf", "a b.pdf"}) {
    auto p = fileInside(dir, good);
    ASSERT_TRUE(p) << good;
    EXPECT_EQ(p.value().parent_path(), dir);
    EXPECT_EQ(p.value().filename(), good);
  }
}

TEST_F(DownloadFilesTest, APartialFileAppearsUnderItsNameOnlyWhenKept) {
  std::ofstream(dir / "informe.pdf") << "viejo";
  {
    auto file = PartialFile::create(dir, PartialFile::Access::OwnerOnly);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file.value().append("nuevo "));
    ASSERT_TRUE(file.value().append("contenido"));
    EXPECT_EQ(file.value().size(), 15);
    EXPECT_EQ(readFile(dir / "informe.pdf"), "viejo") << "the old file is untouched while receiving";
    ASSERT_TRUE(file.value().keepAs(dir / "informe.pdf"));
  }
  EXPECT_EQ(readFile(dir / "informe.pdf"), "nuevo contenido");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "informe.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"informe.pdf"});

  {
    auto dropped = PartialFile::create(dir, PartialFile::Access::OwnerOnly);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped.value().append("a medias"));
  }
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"informe.pdf"}) << "an unkept partial file is removed";
}

TEST_F(DownloadFilesTest, NoFileInAnUnwritableFolder) {
  const auto folder = unwritableFolder(dir);
  auto file = PartialFile::create(folder, PartialFile::Access::OwnerOnly);
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find(folder.string()), std::string::npos) << file.error();
}

TEST_F(DownloadFilesTest, AFullDiskLeavesNoPartialFile) {
  // A file-size limit makes the kernel refuse writes past it, as a full disk does.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status written = okStatus();
  {
    auto file = PartialFile::create(dir, PartialFile::Access::OwnerOnly);
    ASSERT_TRUE(file);
    written = file.value().append("123456");
    if (written) written = file.value().append("789012");
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_TRUE(namesIn(dir).empty());
}

TEST_F(DownloadFilesTest, CopyReplacesTheTargetWholeOrNotAtAll) {
  std::ofstream(dir / "origen") << std::string(600 * 1024, 'x');
  std::filesystem::create_directory(dir / "elegida");
  std::ofstream(dir / "elegida" / "copia.pdf") << "anterior";
  ASSERT_TRUE(copyFileReplacing(dir / "origen", dir / "elegida" / "copia.pdf"));
  EXPECT_EQ(readFile(dir / "elegida" / "copia.pdf"), std::string(600 * 1024, 'x'));
  EXPECT_EQ(namesIn(dir / "elegida"), std::vector<std::string>{"copia.pdf"});

  EXPECT_FALSE(copyFileReplacing(dir / "no-existe", dir / "elegida" / "copia.pdf"));
  EXPECT_EQ(readFile(dir / "elegida" / "copia.pdf"), std::string(600 * 1024, 'x'));
  EXPECT_FALSE(copyFileReplacing(dir / "origen", dir / "falta" / "copia.pdf"));
  EXPECT_FALSE(copyFileReplacing(dir / "origen", unwritableFolder(dir) / "copia.pdf"));
  // A folder in the way of the target: the copy fails and leaves nothing beside it.
  std::filesystem::create_directory(dir / "elegida" / "carpeta");
  EXPECT_FALSE(copyFileReplacing(dir / "origen", dir / "elegida" / "carpeta"));
  EXPECT_EQ(namesIn(dir / "elegida"), (std::vector<std::string>{"carpeta", "copia.pdf"}));
}

unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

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
      std::filesystem::create_symlink("../real/nota.txt", root / "elegida" / "enlace.txt");
      break;
  }
  return root / "elegida" / "enlace.txt";
}

TEST_F(DownloadFilesTest, ReplacingAChosenFileKeepsItsLinkAndItsMode) {
  std::ofstream(dir / "origen") << "nuevo contenido";
  for (const auto& c : kChosenTargets) {
    const auto root = dir / c.label;
    const auto chosen = layOut(root, c);
    const auto status = copyFileReplacing(dir / "origen", chosen);
    ASSERT_TRUE(status) << c.label << ": " << status.error();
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
  // Past the size limit the kernel refuses writes, as a full disk does.
  std::ofstream(dir / "origen") << std::string(64 * 1024, 'x');
  for (const auto& c : kChosenTargets) {
    const auto root = dir / c.label;
    const auto chosen = layOut(root, c);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto status = copyFileReplacing(dir / "origen", chosen);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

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

TEST(NumberedNames, ASecondFileOfTheSameNameIsNumberedBeforeItsExtension) {
  struct Case {
    const char* name;
    int n;
    const char* numbered;
  };
  const Case cases[] = {
      {"tesis.docx", 0, "tesis.docx"},
      {"tesis.docx", 1, "tesis (1).docx"},
      {"tesis.docx", 12, "tesis (12).docx"},
      {"Informe final.pdf", 2, "Informe final (2).pdf"},
      {"notas", 1, "notas (1)"},
      {".bashrc", 1, ".bashrc (1)"},
      {"copia.tar.gz", 1, "copia.tar (1).gz"},
      {"punto.", 1, "punto (1)."},
  };
  for (const auto& c : cases) EXPECT_EQ(numberedName(c.name, c.n), c.numbered) << c.name << " " << c.n;
}

TEST_F(DownloadFilesTest, CopyAsNewNeverReplacesAFile) {
  const auto source = dir / "fuente";
  std::ofstream(source) << "nuevo";
  const auto docs = dir / "Documentos";
  std::filesystem::create_directory(docs);
  std::ofstream(docs / "tesis.docx") << "original";
  std::ofstream(docs / "tesis (1).docx") << "primera copia";

  auto first = copyFileAsNew(source, docs, "tesis.docx");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value(), docs / "tesis (2).docx");
  auto fresh = copyFileAsNew(source, docs, "otro.pdf");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh.value(), docs / "otro.pdf") << "a free name is used as it is";

  EXPECT_EQ(readFile(docs / "tesis.docx"), "original");
  EXPECT_EQ(readFile(docs / "tesis (1).docx"), "primera copia");
  EXPECT_EQ(readFile(docs / "tesis (2).docx"), "nuevo");
  EXPECT_EQ(namesIn(docs), (std::vector<std::string>{"otro.pdf", "tesis (1).docx", "tesis (2).docx", "tesis.docx"}))
      << "no partial file is left";
  EXPECT_FALSE(copyFileAsNew(source, docs, "../fuera.pdf")) << "a name never leaves the folder";
  EXPECT_FALSE(copyFileAsNew(source, unwritableFolder(dir), "tesis.docx"));
}

}  // namespace
}  // namespace orvia
