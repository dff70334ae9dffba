/*
 * Checks the production lists, the JSON overlay on top of them and the warning for files outside
 * the user's settings. Most tests pass text straight to deploymentFromJson and touch no files. The
 * last one runs loadDeployment against a temporary folder tree, with environment variables that
 * ScopedVariable sets and puts back.
 */
#include "app/platform/deployment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/log.h"

namespace orvia {
namespace {

// Pins both ends of the payment slice: it starts at index 3 and, with nine entries, ends at 3 + 9
// - 1 = 11.
TEST(DeploymentTest, ProductionListsHaveTheirFixedSizes) {
  const Deployment d = productionDeployment();
  EXPECT_EQ(d.allowedHosts.size(), 18u);
  EXPECT_EQ(d.socialLoginHosts.size(), 7u);
  EXPECT_EQ(d.paymentDomains().size(), 9u);
  EXPECT_EQ(d.paymentDomains().front(), d.allowedHosts[3]);
  EXPECT_EQ(d.paymentDomains().back(), d.allowedHosts[11]);
  EXPECT_EQ(d.baseUrl, "https://" + d.allowedHosts[0]);
}

// Also covers the trailing slash, which is dropped from baseUrl. The default limits are 2 << 30 =
// 2147483648, one more than a 32-bit int holds, hence the std::int64_t operand.
TEST(DeploymentTest, FileOverridesOnlyWhatItNames) {
  auto d = deploymentFromJson(R"({"baseUrl": "http://127.0.0.1:8123/", "meetingHost": "meet.local"})");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d.value().baseUrl, "http://127.0.0.1:8123");
  EXPECT_EQ(d.value().meetingHost, "meet.local");
  EXPECT_EQ(d.value().allowedHosts, productionDeployment().allowedHosts);
  EXPECT_EQ(d.value().maxInstallerBytes, std::int64_t{2} << 30);
  EXPECT_EQ(d.value().maxPageFileBytes, std::int64_t{2} << 30);
  auto capped = deploymentFromJson(R"({"maxInstallerBytes": 1048576, "maxPageFileBytes": 4096})");
  ASSERT_TRUE(capped.ok()) << capped.error();
  EXPECT_EQ(capped.value().maxInstallerBytes, 1048576);
  EXPECT_EQ(capped.value().maxPageFileBytes, 4096);
}

// The two extra hosts land at indexes 18 and 19, behind the payment slice.
TEST(DeploymentTest, TheAllowListMayGrowPastItsFixedPlaces) {
  auto hosts = productionDeployment().allowedHosts;
  hosts.push_back("mercadopago.com.ar");
  hosts.push_back("accounts.google.com.ec");
  const auto d = deploymentFromJson(nlohmann::json{{"allowedHosts", hosts}}.dump());
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d.value().allowedHosts, hosts);
  // The fixed places keep their meaning.
  EXPECT_EQ(d.value().paymentDomains(), productionDeployment().paymentDomains());
}

// The texts fail at different steps: not an object, too few hosts, a wrong type, broken JSON,
// limits of zero and below, one host short, an empty entry in a list that is long enough, and one
// social host too many.
TEST(DeploymentTest, RejectsMalformedFiles) {
  auto seventeen = productionDeployment().allowedHosts;
  seventeen.pop_back();
  auto withEmpty = productionDeployment().allowedHosts;
  withEmpty.push_back("");
  auto eightSocial = productionDeployment().socialLoginHosts;
  eightSocial.push_back("example.org");
  for (const std::string& text :
       {std::string("[1,2]"), std::string("{\"allowedHosts\": [\"a\"]}"), std::string("{\"baseUrl\": 5}"),
        std::string("{"), std::string("{\"maxInstallerBytes\": 0}"), std::string("{\"maxPageFileBytes\": -1}"),
        nlohmann::json{{"allowedHosts", seventeen}}.dump(), nlohmann::json{{"allowedHosts", withEmpty}}.dump(),
        nlohmann::json{{"socialLoginHosts", eightSocial}}.dump()}) {
    EXPECT_FALSE(deploymentFromJson(text).ok()) << text;
  }
}

}  // namespace
}  // namespace orvia

namespace orvia {
namespace {

// The environment of one loadDeployment() call, restored after it.
class ScopedVariable {
 public:
  // Copies the old value before setenv, which may invalidate the pointer from getenv. The name is
  // kept as a bare pointer, so it must outlive the object; string literals do.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that was unset is removed again rather than left empty.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DeploymentTest, AFileOutsideTheUsersOwnSettingsIsReportedLoudly) {
  // The process id keeps test runs at the same time out of each other's folders.
  const auto root = std::filesystem::temp_directory_path() / ("orvia-deployment-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config" / "ORVIA");
  std::filesystem::create_directories(root / "elsewhere");
  const std::string body = R"({"baseUrl": "http://127.0.0.1:8123"})";
  std::ofstream(root / "config" / "ORVIA" / "deployment.json") << body;
  std::ofstream(root / "elsewhere" / "deployment.json") << body;
  std::filesystem::create_symlink(root / "elsewhere" / "deployment.json", root / "config" / "ORVIA" / "link.json");
  // Makes root/config/ORVIA the user's settings folder, which the one quiet case depends on.
  const ScopedVariable config("XDG_CONFIG_HOME", (root / "config").string());
  // The second and fourth paths begin with the settings folder as text but resolve to elsewhere,
  // so comparing strings would miss them.
  const struct {
    std::filesystem::path file;
    bool loud;
  } cases[] = {
      {root / "config" / "ORVIA" / "deployment.json", false},
      {root / "config" / "ORVIA" / ".." / ".." / "elsewhere" / "deployment.json", true},
      {root / "elsewhere" / "deployment.json", true},
      {root / "config" / "ORVIA" / "link.json", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it is replaced before lines goes out of scope at the
    // end of the pass.
    setLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
    const ScopedVariable file("ORVIA_DEPLOYMENT_FILE", c.file.string());
    const Deployment loaded = loadDeployment();
    setLogSink(nullptr);
    EXPECT_EQ(loaded.baseUrl, "http://127.0.0.1:8123") << "still honoured: " << c.file;
    // Matches the start of the warning in reportForeignFile; rewording it there means changing
    // this too.
    const bool loud = std::any_of(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.starts_with("⚠️⚠️⚠️ ATENCIÓN"); });
    EXPECT_EQ(loud, c.loud) << c.file;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orvia
