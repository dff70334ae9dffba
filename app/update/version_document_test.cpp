/*
 * Checks how versions are compared, how build numbers are parsed and how a version document turns
 * into an answer, without any network or dialog. Two tables feed the comparison and the document
 * reader; a document case states only what differs from a quiet answer with no update. Documents
 * are read against the same installed release, 5.1.19 build 51, and mostly for a platform named
 * outright, so those results do not depend on the system the tests run on.
 */
#include "app/update/version_document.h"

#include <gtest/gtest.h>

#include <string>

#include "app/update/platform_key.h"

namespace orvia {
namespace {

struct LowerCase {
  const char* a;
  const char* b;
  bool lower;
};

TEST(IsLowerVersion, ComparesPartsAsNumbersAndRefusesWhatIsNotANumber) {
  // Parts compare as numbers, so 5.2 is below 5.10 although plain text order says otherwise, and a
  // missing part equals 0. One unreadable part settles the answer as false: 5.1.19-beta is not
  // below 6 even though 5 is less than 6. An empty text or an empty part counts as unreadable too.
  // The twenty-digit number is too big for 64 bits and must not come out as lower than 1.
  const LowerCase cases[] = {
      {"5.1.19", "5.1.20", true},
      {"5.1.20", "5.1.19", false},
      {"5.1.19", "5.1.19", false},
      {"5.2", "5.10", true},
      {"5.10", "5.2", false},
      {"5.1.19", "5.1.19.0", false},
      {"5.1.19.0", "5.1.19", false},
      {"5.1", "5.1.1", true},
      {"5.1.19", "5.1.19-beta", false},
      {"5.1.19-beta", "6", false},
      {"5..19", "6", false},
      {"", "1", false},
      {"5.1.19", "5.1.x", false},
      {"1", "2", true},
      {"99999999999999999999", "1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLowerVersion(c.a, c.b), c.lower) << c.a << " < " << c.b;
}

TEST(ParseBuildNumber, TextThatIsNotAnIntegerCountsAsZero) {
  EXPECT_EQ(parseBuildNumber("51"), 51);
  EXPECT_EQ(parseBuildNumber(""), 0);
  // The text has to be a number as a whole; the leading 51 is not salvaged.
  EXPECT_EQ(parseBuildNumber("51a"), 0);
  EXPECT_EQ(parseBuildNumber("5.1"), 0);
}

// One document with the answer expected for linux. The defaults describe a document that changes
// nothing, and when ok is false the fields after it are not looked at.
struct DocumentCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::string json;
  bool ok;
  bool hasUpdate = false;
  bool force = false;
  std::optional<std::string> url = std::nullopt;
  // The installed version, which is the answer when the document names none.
  std::string latest = "5.1.19";
};

class VersionDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

// The threshold for the tables: build 52 or version 5.1.20 is enough for an update, while build 51
// with 5.1.19 is not.
const Release kInstalled{"5.1.19", 51};

TEST_P(VersionDocumentTest, ReadsTypesAndMergesThePlatformSection) {
  const auto& c = GetParam();
  // Naming linux keeps the expected values the same on any build platform.
  const auto result = readVersionDocument(c.json, kInstalled, "linux");
  ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? "" : result.error());
  // A failed result holds no value to compare, so the case ends here.
  if (!c.ok) return;
  EXPECT_EQ(result.value().answer.hasUpdate, c.hasUpdate);
  EXPECT_EQ(result.value().answer.forceUpdate, c.force);
  EXPECT_EQ(result.value().answer.downloadUrl, c.url);
  EXPECT_EQ(result.value().answer.latestVersion, c.latest);
}

// Either a higher version or a higher build makes an update: 5.0 with build 60 counts because 60
// is above 51, and the answer still names 5.0. A null acts like a missing member, but a wrong type
// fails the document. The linux section overrides the general members, and its rules for builds
// differ: a general 52.0 is refused, while a section's 53.9 is cut to 53. A general linux url of 5
// fails unless the section supplies a text one, and a wrong type under another platform's url does
// no harm.
INSTANTIATE_TEST_SUITE_P(
    Documents, VersionDocumentTest,
    ::testing::Values(
        DocumentCase{"empty", "{}", true},
        DocumentCase{"newer_version", R"({"latest_version":"5.1.20"})", true, true, false, {}, "5.1.20"},
        DocumentCase{"newer_build", R"({"latest_version":"5.1.19","latest_build":52})", true, true},
        DocumentCase{"same", R"({"latest_version":"5.1.19","latest_build":51})", true, false},
        DocumentCase{"beta_never_newer", R"({"latest_version":"5.1.19-beta"})", true, false, false, {}, "5.1.19-beta"},
        DocumentCase{"beta_with_newer_build",
                     R"({"latest_version":"5.1.19-beta","latest_build":52})",
                     true,
                     true,
                     false,
                     {},
                     "5.1.19-beta"},
        DocumentCase{"lower_version_higher_build",
                     R"({"latest_version":"5.0","latest_build":60})",
                     true,
                     true,
                     false,
                     {},
                     "5.0"},
        DocumentCase{"force_without_update", R"({"force_update":true})", true, false, true},
        DocumentCase{"nulls_are_defaults",
                     R"({"latest_version":null,"latest_build":null,"force_update":null,"message":null,"urls":null})",
                     true},
        DocumentCase{"force_as_text", R"({"force_update":"true"})", false},
        DocumentCase{"build_as_text", R"({"latest_build":"52"})", false},
        DocumentCase{"build_with_fraction", R"({"latest_build":52.0})", false},
        DocumentCase{"build_with_exponent", R"({"latest_build":5e1})", false},
        DocumentCase{"version_as_number", R"({"latest_version":5.2})", false},
        DocumentCase{"message_as_number", R"({"message":1})", false},
        DocumentCase{"urls_as_list", R"({"urls":["a"]})", false}, DocumentCase{"not_an_object", R"([1,2])", false},
        DocumentCase{"not_json", "<html>", false},
        DocumentCase{"section_build_cut_toward_zero",
                     R"({"latest_build":40,"platforms":{"linux":{"latest_build":53.9}}})", true, true},
        DocumentCase{"section_force_false_overrides",
                     R"({"latest_build":52,"force_update":true,"platforms":{"linux":{"force_update":false}}})", true,
                     true, false},
        DocumentCase{"section_version",
                     R"({"latest_version":"5.0","platforms":{"linux":{"latest_version":"6.0"}}})",
                     true,
                     true,
                     false,
                     {},
                     "6.0"},
        DocumentCase{"section_urls_replace",
                     R"({"urls":{"linux":"A","windows":"W"},"platforms":{"linux":{"urls":{"linux":"C"}}}})", true,
                     false, false, "C"},
        DocumentCase{"general_url", R"({"urls":{"linux":"A"}})", true, false, false, "A"},
        DocumentCase{"other_platform_url_only", R"({"urls":{"windows":"W"}})", true},
        DocumentCase{"other_platforms_section_ignored",
                     R"({"platforms":{"windows":{"latest_build":99,"force_update":true}}})", true},
        DocumentCase{"platforms_as_list_ignored", R"({"latest_build":52,"platforms":[{"linux":{}}]})", true, true},
        DocumentCase{"section_not_object_ignored", R"({"platforms":{"linux":"x"}})", true},
        DocumentCase{"section_urls_not_object_ignored", R"({"urls":{"linux":"A"},"platforms":{"linux":{"urls":[1]}}})",
                     true, false, false, "A"},
        DocumentCase{"section_build_as_text", R"({"platforms":{"linux":{"latest_build":"52"}}})", false},
        DocumentCase{"section_force_as_text", R"({"platforms":{"linux":{"force_update":"true"}}})", false},
        DocumentCase{"platform_url_not_text", R"({"urls":{"linux":5}})", false},
        DocumentCase{"platform_url_fixed_by_section",
                     R"({"urls":{"linux":5},"platforms":{"linux":{"urls":{"linux":"C"}}}})", true, false, false, "C"},
        DocumentCase{"other_url_not_text_is_harmless", R"({"urls":{"linux":"A","mac":5}})", true, false, false, "A"}),
    [](const auto& param) { return std::string(param.param.name); });

// One document read three ways. Windows takes build 60 and C from its section; linux has no
// section and no general build, so it sees no update and gets the general L. The last read leaves
// the platform out to check that the default argument is the key of the running build.
TEST(VersionDocument, EachBuildReadsItsOwnPlatform) {
  const std::string doc =
      R"({"urls":{"windows":"A","linux":"L"},"platforms":{"windows":{"latest_build":60,"urls":{"windows":"C"}}}})";
  const auto windows = readVersionDocument(doc, kInstalled, "windows");
  ASSERT_TRUE(windows.ok());
  EXPECT_TRUE(windows.value().answer.hasUpdate);
  EXPECT_EQ(windows.value().answer.downloadUrl, "C");
  const auto onLinux = readVersionDocument(doc, kInstalled, "linux");
  ASSERT_TRUE(onLinux.ok());
  EXPECT_FALSE(onLinux.value().answer.hasUpdate);
  EXPECT_EQ(onLinux.value().answer.downloadUrl, "L");
  EXPECT_EQ(readVersionDocument(doc, kInstalled).value().answer.downloadUrl, kPlatformKey == "windows" ? "C" : "L")
      << "this build reads " << kPlatformKey;
}

TEST(VersionDocument, NamesTheLatestBuildAfterThePlatformSection) {
  // The build has to be right even without an update, because the installer's signature must name
  // it. An empty document falls back to the installed 51, the linux section turns 40 into 53, and
  // the 70 in the windows section leaves linux at 60.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"{}", 51},
      {R"({"latest_build":52})", 52},
      {R"({"latest_build":40,"platforms":{"linux":{"latest_build":53.9}}})", 53},
      {R"({"latest_build":60,"platforms":{"windows":{"latest_build":70}}})", 60},
  };
  for (const auto& [json, build] : cases) {
    const auto r = readVersionDocument(json, kInstalled, "linux");
    ASSERT_TRUE(r.ok()) << json;
    EXPECT_EQ(r.value().latest.build, build) << json;
  }
}

TEST(VersionDocument, MessageIsCopied) {
  // The accented letter shows that UTF-8 text passes through the JSON reader unchanged.
  const auto r = readVersionDocument(R"({"message":"Nueva versión"})", kInstalled);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().answer.message, "Nueva versión");
}

}  // namespace
}  // namespace orvia
