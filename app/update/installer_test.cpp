/*
 * Checks the installer's names, texts and file handling against real files in a temporary folder,
 * with no fakes. The URL and text helpers are driven by tables of input and expected result. The
 * file tests follow the order the class needs, create, append, then finish once, and disturb it in
 * between by moving the file or making a write fail. The last test ties the signed fixture to the
 * release comment that the code builds.
 */
#include "app/update/installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "app/platform/minisign_verifier.h"
#include "app/platform/testing/comma_locale.h"
#include "app/platform/text.h"

namespace orvia {
namespace {

// Shared by the plain and the comma-locale test. The unit is chosen before rounding: 1048575 is
// one byte short of a megabyte, so it stays in KB and rounds up to 1024.0. MB is the largest unit,
// so 1073741824 reads 1024.0 MB.
const std::pair<std::int64_t, const char*> kByteTexts[] = {
    {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KB"},    {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
    {1048576, "1.0 MB"}, {1073741824, "1024.0 MB"}, {1153433, "1.1 MB"},
};

TEST(FormatBytes, SwitchesUnitAtEachPowerOf1024) {
  for (const auto& [n, text] : kByteTexts) EXPECT_EQ(formatBytes(n), text) << n;
}

// 0.126 times 100 is 12.6, which rounds to 13; cutting off the decimals would give 12.
TEST(PercentText, RoundsToAWholePercentage) {
  EXPECT_EQ(percentText(0.5), "50%");
  EXPECT_EQ(percentText(0.0), "0%");
  EXPECT_EQ(percentText(1.0), "100%");
  EXPECT_EQ(percentText(0.126), "13%");
}

// Number formatting that follows the C locale would turn "1.5 KB" into "1,5 KB" here. The test is
// skipped where the system has no such locale.
TEST(NumberTexts, KeepThePointUnderACommaDecimalLocale) {
  testing::CommaDecimalLocale locale;
  if (!locale.unavailable().empty()) GTEST_SKIP() << locale.unavailable();
  for (const auto& [n, text] : kByteTexts) EXPECT_EQ(formatBytes(n), text) << n;
  EXPECT_EQ(percentText(0.126), "13%");
}

// The cut at the last slash comes first, then the replacement, so "..\..\evil" becomes
// ".._.._evil", a plain name. Escapes such as %2e stay as they are, and a URL ending in a slash
// gives an empty name.
TEST(InstallerFileName, TakesTheLastPartAndKeepsItInsideTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://x.org/dl/setup.exe?v=2", "setup.exe_v=2"},
      {"https://x.org/dl/orvia.deb", "orvia.deb"},
      {"https://x.org/dl/a\\b:c", "a_b_c"},
      {"https://x.org/dl/..\\..\\evil", ".._.._evil"},
      {"https://x.org/dl/f#frag", "f_frag"},
      {"https://x.org/dl/%2e%2e", "%2e%2e"},
      {"https://x.org/dl/<>\"|*", "_____"},
      {"https://x.org/dl/", ""},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(installerFileName(url), name) << url;
}

TEST(SignatureUrl, GoesAfterThePathAndKeepsTheQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://x.org/dl/setup.run", "https://x.org/dl/setup.run.minisig"},
      {"https://x.org/dl/setup.run?v=2", "https://x.org/dl/setup.run.minisig?v=2"},
      {"https://x.org/dl/setup.run?v=2&f=/a.b#top", "https://x.org/dl/setup.run.minisig?v=2&f=/a.b#top"},
      {"https://x.org/dl/setup.run#a?b", "https://x.org/dl/setup.run.minisig#a?b"},
      {"https://x.org?v=2", "https://x.org/.minisig?v=2"},
      {"http://127.0.0.1:8123/a", "http://127.0.0.1:8123/a.minisig"},
  };
  for (const auto& [url, signature] : cases) EXPECT_EQ(signatureUrl(url), signature) << url;
}

TEST(CheckDownloadUrl, AcceptsOnlyWebUrlsWithAHost) {
  EXPECT_TRUE(checkDownloadUrl("https://x.org/setup"));
  EXPECT_TRUE(checkDownloadUrl("http://127.0.0.1:8123/a"));
  for (const char* bad : {"x.org/setup", "file:///etc/passwd", "https:///nohost", "ftp://x.org/a", "https://x .org/a"})
    EXPECT_FALSE(checkDownloadUrl(bad)) << bad;
}

class InstallerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvia-installer-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

// The name starts out as a link to another file. Creating the installer must remove the link
// itself and leave its target's content alone.
TEST_F(InstallerFileTest, ReplacesAnExistingFileAndNeverWritesThroughALink) {
  const auto target = dir / "victim";
  std::ofstream(target) << "keep";
  const auto path = dir / "setup";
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
  // "new bytes" is nine bytes long, so the new file holds just what was appended.
  EXPECT_EQ(st.st_size, 9);
}

// Between writing and finishing, the file is renamed and another script takes its name. The bytes
// must still be the written ones, because finish goes through the open descriptor and not the
// path.
TEST_F(InstallerFileTest, FinishGivesTheWrittenFileForReadingWhateverItsNameLeadsToNow) {
  const auto path = dir / "setup";
  auto file = InstallerFile::create(path);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file.value().append("#!/bin/sh\necho real\n"));
  std::filesystem::rename(path, dir / "moved");
  std::ofstream(path) << "#!/bin/sh\necho swapped\n";
  auto reader = file.value().finish();
  ASSERT_TRUE(reader.ok()) << reader.error();
  char text[64] = {};
  // Two lines of ten bytes each. The buffer is zeroed and larger than that, so the text compared
  // below is terminated.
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
    // Each case starts from an empty folder, without the files the one before left under either
    // name.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    auto file = InstallerFile::create(path);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file.value().append("123456"));
    if (c.nameTakenMeanwhile) {
      std::filesystem::rename(path, dir / "apartado");
      std::ofstream(path) << "ajeno";
    }
    // A file-size limit makes the kernel refuse writes past it, as a full disk does.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going past the limit raises SIGXFSZ, which would end the process by default. Ignored, it
    // lets write fail with an error that append can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Six bytes are already written, so of the next six the kernel takes two, up to the limit of
    // eight, and refuses the rest. That makes append go through a partial write before the
    // failure. Only the soft limit is lowered, so it can be raised again.
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = file.value().append("789012");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(written.ok()) << c.name;
    EXPECT_TRUE(written.error().starts_with("no se pudo escribir el instalador: ")) << written.error();
    // The failed append closed the descriptor, so finish has nothing left to open.
    EXPECT_FALSE(file.value().finish().ok()) << c.name << ": nothing half written is started";
    // Removal compares device and inode of the open file with those behind the name. Here they
    // differ, so the other file keeps its place and content.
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
  // The literal is split because E is a hex digit: written together, the escape would swallow it.
  std::ofstream(dir / "elf", std::ios::binary) << "\x7f"
                                                  "ELF\x02\x01";
  std::ofstream(dir / "script") << "#!/bin/sh\n";
  std::ofstream(dir / "package") << "!<arch>\ndebian-binary";
  std::ofstream(dir / "empty") << "";
  const std::pair<const char*, bool> cases[] = {{"elf", true}, {"script", true}, {"package", false}, {"empty", false}};
  for (const auto& [name, program] : cases) {
    UniqueFd fd(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd) << name;
    // Moves the offset to the end, where an ordinary read would return nothing.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_END) > 0, std::string_view(name) != "empty");
    EXPECT_EQ(isProgram(fd.get()), program) << name << ": read from the start whatever the offset";
  }
}

// The query and fragment are left out of the name and escapes are kept. An empty name still leaves
// the space after the build number.
TEST(ReleaseComment, NamesVersionBuildAndThePublishedFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://x.org/dl/orvia-setup-5.2.0.run", "orvia 5.2.0+60 orvia-setup-5.2.0.run"},
      {"https://x.org/dl/orvia-setup.run?v=2#top", "orvia 5.2.0+60 orvia-setup.run"},
      {"https://x.org/dl/a%20b.deb", "orvia 5.2.0+60 a%20b.deb"},
      {"https://x.org/dl/", "orvia 5.2.0+60 "},
  };
  for (const auto& [url, comment] : cases) EXPECT_EQ(releaseComment("5.2.0", 60, publishedFileName(url)), comment);
}

// The demo platform's forced update announces 5.2.0+60 and serves this
// fixture; a signature of anything else would leave the demo on its error face.
TEST(DemoInstaller, IsSignedWithTheDemoKeyAsTheReleaseTheDemoAnnounces) {
  const std::filesystem::path fixtures = std::filesystem::path(ORVIA_TEST_FIXTURES) / "update";
  std::ifstream pub(fixtures / "demo-key.pub");
  // The public key file has a comment on its first line and the key on its second; only the key
  // goes to the verifier.
  std::string comment, key;
  std::getline(pub, comment);
  std::getline(pub, key);
  std::ifstream sig(fixtures / "orvia-setup.sh.minisig", std::ios::binary);
  const std::string signature((std::istreambuf_iterator<char>(sig)), {});
  UniqueFd installer(::open((fixtures / "orvia-setup.sh").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(installer);
  const auto verified = MinisignVerifier(key).verify(installer.get(), signature);
  ASSERT_TRUE(verified.ok()) << verified.error();
  // A successful verification returns the signature's trusted comment, which must match the built
  // one character for character.
  EXPECT_EQ(verified.value(), releaseComment("5.2.0", 60, "orvia-setup.sh"));
}

}  // namespace
}  // namespace orvia
