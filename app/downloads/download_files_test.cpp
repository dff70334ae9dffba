/*
 * Checks the file operations behind downloads against a real scratch folder: which names are
 * accepted, when a received file becomes visible, and what a copy does to files already there. The
 * tests follow one pattern: lay out files, run the operation, then read contents back and list the
 * folder. The listing matters as much as the contents, because it shows whether a temporary file
 * was left behind. Inner blocks end a PartialFile's life before the folder is listed, since its
 * destructor does the cleaning up.
 */
#include "app/downloads/download_files_test.h"

#include <fstream>

namespace orvia::download_files_test {
namespace {

TEST_F(DownloadFilesTest, OnlyPlainNamesStayInsideTheFolder) {
  // "..." and "a\\b" are no plain names on Windows (the folder itself, a
  // sub-folder): refused everywhere (see PortableNames).
  for (const char* bad : {"", ".", "..", "a/b", "/etc/passwd", "../x", "...", "a\\b"})
    EXPECT_FALSE(fileInside(dir, bad)) << bad;
  // A leading dot or a space does not disqualify a name, even when nothing stands before the
  // extension.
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
    // "nuevo " is 6 bytes and "contenido" 9, so the size is the sum over both appends.
    EXPECT_EQ(file.value().size(), 15);
    EXPECT_EQ(readFile(dir / "informe.pdf"), "viejo") << "the old file is untouched while receiving";
    ASSERT_TRUE(file.value().keepAs(dir / "informe.pdf"));
  }
  // Read after the object is gone: its destructor must leave a kept file alone.
  EXPECT_EQ(readFile(dir / "informe.pdf"), "nuevo contenido");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"informe.pdf"});

  {
    auto dropped = PartialFile::create(dir, PartialFile::Access::OwnerOnly);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped.value().append("a medias"));
  }
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"informe.pdf"}) << "an unkept partial file is removed";
}

TEST_F(DownloadFilesTest, CopyReplacesTheTargetWholeOrNotAtAll) {
  // Larger than one read of the copy loop: on Windows, with its 256 KiB buffer, 600 KiB takes
  // reads of 256, 256 and 88.
  std::ofstream(dir / "origen") << std::string(600 * 1024, 'x');
  std::filesystem::create_directory(dir / "elegida");
  std::ofstream(dir / "elegida" / "copia.pdf") << "anterior";
  ASSERT_TRUE(copyFileReplacing(dir / "origen", dir / "elegida" / "copia.pdf"));
  EXPECT_EQ(readFile(dir / "elegida" / "copia.pdf"), std::string(600 * 1024, 'x'));
  EXPECT_EQ(namesIn(dir / "elegida"), std::vector<std::string>{"copia.pdf"});

  // A source that cannot be opened must leave the earlier copy in place, and a missing destination
  // folder is an error, as the copy does not create it.
  EXPECT_FALSE(copyFileReplacing(dir / "no-existe", dir / "elegida" / "copia.pdf"));
  EXPECT_EQ(readFile(dir / "elegida" / "copia.pdf"), std::string(600 * 1024, 'x'));
  EXPECT_FALSE(copyFileReplacing(dir / "origen", dir / "falta" / "copia.pdf"));
  // A folder in the way of the target: the copy fails and leaves nothing beside it.
  std::filesystem::create_directory(dir / "elegida" / "carpeta");
  EXPECT_FALSE(copyFileReplacing(dir / "origen", dir / "elegida" / "carpeta"));
  EXPECT_EQ(namesIn(dir / "elegida"), (std::vector<std::string>{"carpeta", "copia.pdf"}));
}

TEST(NumberedNames, ASecondFileOfTheSameNameIsNumberedBeforeItsExtension) {
  struct Case {
    const char* name;
    int n;
    const char* numbered;
  };
  // Number 0 leaves the name as it is. The number goes before the last dot, so "copia.tar.gz"
  // splits at ".gz" and "punto." at its final dot, while the leading dot of ".bashrc" does not
  // start an extension.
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

  // "tesis.docx" and "tesis (1).docx" are taken, so the first free number is 2.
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
}

}  // namespace
}  // namespace orvia::download_files_test
