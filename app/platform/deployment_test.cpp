/*
 * Checks the built-in deployment and the JSON laid over it. Members that the JSON names replace
 * production values and the others stay, while malformed input yields an error. Payment domains
 * are found by their position in the allow-list, so the tests also pin that list's length and
 * order.
 */
#include "app/platform/deployment.h"

#include <gtest/gtest.h>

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

TEST(DeploymentTest, ProductionListsHaveTheirFixedSizes) {
  const Deployment d = productionDeployment();
  EXPECT_EQ(d.allowedHosts.size(), 18u);
  EXPECT_EQ(d.socialLoginHosts.size(), 7u);
  EXPECT_EQ(d.paymentDomains().size(), 9u);
  // Entries 4 to 12 counted from one are indexes 3 to 11: nine places from index 3 end at 3 + 9 -
  // 1 = 11.
  EXPECT_EQ(d.paymentDomains().front(), d.allowedHosts[3]);
  EXPECT_EQ(d.paymentDomains().back(), d.allowedHosts[11]);
  EXPECT_EQ(d.baseUrl, "https://" + d.allowedHosts[0]);
}

TEST(DeploymentTest, FileOverridesOnlyWhatItNames) {
  auto d = deploymentFromJson(R"({"baseUrl": "http://127.0.0.1:8123/", "meetingHost": "meet.local"})");
  ASSERT_TRUE(d.ok()) << d.error();
  // The input's trailing slash is dropped, since baseUrl is kept without one.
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

TEST(DeploymentTest, TheAllowListMayGrowPastItsFixedPlaces) {
  auto hosts = productionDeployment().allowedHosts;
  // The two additions land at indexes 18 and 19, beyond the payment places 3 to 11, so
  // paymentDomains() must come out unchanged.
  hosts.push_back("mercadopago.com.ar");
  hosts.push_back("accounts.google.com.ec");
  const auto d = deploymentFromJson(nlohmann::json{{"allowedHosts", hosts}}.dump());
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d.value().allowedHosts, hosts);
  // The fixed places keep their meaning.
  EXPECT_EQ(d.value().paymentDomains(), productionDeployment().paymentDomains());
}

TEST(DeploymentTest, RejectsMalformedFiles) {
  // Each list breaks one rule: 17 hosts are one short of the fixed places, 19 are enough but the
  // last is empty, and eight social hosts exceed the seven, as that list may not grow.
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
