/*
 * Checks the URL and text helpers, and formatBytes, mostly through tables of input and expected
 * text, and ends with a signature check on fixture files. The tables fix the exact output, edge
 * cases included, because a single character changes a file name, a request address or the signed
 * comment. The last test joins the pieces: the comment the verifier returns must equal what
 * releaseComment builds.
 */
#include "app/update/installer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/platform/file_io.h"
#include "app/platform/minisign_verifier.h"
#include "app/platform/testing/comma_locale.h"
#include "app/platform/text.h"

namespace orvia {
namespace {

const std::pair<std::int64_t, const char*> kByteTexts[] = {
    {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KB"},    {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
    {1048576, "1.0 MB"}, {1073741824, "1024.0 MB"}, {1153433, "1.1 MB"},
};

TEST(FormatBytes, SwitchesUnitAtEachPowerOf1024) {
  for (const auto& [n, text] : kByteTexts) EXPECT_EQ(formatBytes(n), text) << n;
}

TEST(PercentText, RoundsToAWholePercentage) {
  EXPECT_EQ(percentText(0.5), "50%");
  EXPECT_EQ(percentText(0.0), "0%");
  EXPECT_EQ(percentText(1.0), "100%");
  EXPECT_EQ(percentText(0.126), "13%");
}

TEST(NumberTexts, KeepThePointUnderACommaDecimalLocale) {
  testing::CommaDecimalLocale locale;
  // A machine without such a locale cannot show the difference, so the test is skipped with the
  // reason.
  if (!locale.unavailable().empty()) GTEST_SKIP() << locale.unavailable();
  for (const auto& [n, text] : kByteTexts) EXPECT_EQ(formatBytes(n), text) << n;
  EXPECT_EQ(percentText(0.126), "13%");
}

// Two steps show here: sanitizeFileName turns the backslashes of ..\..\evil into "_" and leaves
// the dots, then portableFileName handles names such as CON or a trailing dot. A URL ending in "/"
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
      // Names Windows reads otherwise (PortableNames).
      {"https://x.org/dl/CON", "_CON"},
      {"https://x.org/dl/nul.exe", "_nul.exe"},
      {"https://x.org/dl/setup.exe.", "setup.exe"},
      {"https://x.org/dl/C:setup.exe", "C_setup.exe"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(installerFileName(url), name) << url;
}

// The path ends at "?" or "#", whichever comes first, so neither the slash in f=/a.b nor the "?"
// after "#a" moves the suffix.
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
  // Between them these lack a scheme, use another one, have an empty host or contain a space.
  for (const char* bad : {"x.org/setup", "file:///etc/passwd", "https:///nohost", "ftp://x.org/a", "https://x .org/a"})
    EXPECT_FALSE(checkDownloadUrl(bad)) << bad;
}

// Query and fragment are dropped and %20 stays encoded; with no file name the comment keeps its
// final space.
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
  std::string comment, key;
  std::getline(pub, comment);
  // The key is the second line of the file; the first is read only to get past it.
  std::getline(pub, key);
  std::ifstream sig(fixtures / "orvia-setup.sh.minisig", std::ios::binary);
  const std::string signature((std::istreambuf_iterator<char>(sig)), {});
  UniqueFd installer(openForReading(fixtures / "orvia-setup.sh"));
  ASSERT_TRUE(installer);
  const auto verified = MinisignVerifier(key).verify(installer.get(), signature);
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_EQ(verified.value(), releaseComment("5.2.0", 60, "orvia-setup.sh"));
}

}  // namespace
}  // namespace orvia
