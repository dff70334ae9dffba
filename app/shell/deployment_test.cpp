/*
 * Checks the built-in production deployment and the JSON reader that lays a file's values over it,
 * from the sizes of the host lists to the inputs it must refuse.
 */
#include "app/shell/deployment.h"

#include <gtest/gtest.h>

namespace orvia {
namespace {

TEST(DeploymentTest, ProductionListsHaveTheirFixedSizes) {
  const Deployment d = productionDeployment();
  EXPECT_EQ(d.allowedHosts.size(), 18u);
  EXPECT_EQ(d.socialLoginHosts.size(), 7u);
  EXPECT_EQ(d.paymentDomains().size(), 9u);
  // Count and ends together fit indexes 3 to 11 of the allowed hosts: 11 - 3 + 1 = 9.
  EXPECT_EQ(d.paymentDomains().front(), d.allowedHosts[3]);
  EXPECT_EQ(d.paymentDomains().back(), d.allowedHosts[11]);
  EXPECT_EQ(d.baseUrl, "https://" + d.allowedHosts[0]);
}

TEST(DeploymentTest, FileOverridesOnlyWhatItNames) {
  auto d = deploymentFromJson(R"({"baseUrl": "http://127.0.0.1:8123/", "meetingHost": "meet.local"})");
  ASSERT_TRUE(d.ok()) << d.error();
  // The trailing slash is dropped.
  EXPECT_EQ(d.value().baseUrl, "http://127.0.0.1:8123");
  EXPECT_EQ(d.value().meetingHost, "meet.local");
  EXPECT_EQ(d.value().allowedHosts, productionDeployment().allowedHosts);
  // 2 << 30 is 2147483648, one more than a 32-bit int holds, so the shift is done in 64 bits.
  EXPECT_EQ(d.value().maxInstallerBytes, std::int64_t{2} << 30);
  auto capped = deploymentFromJson(R"({"maxInstallerBytes": 1048576})");
  ASSERT_TRUE(capped.ok()) << capped.error();
  EXPECT_EQ(capped.value().maxInstallerBytes, 1048576);
}

TEST(DeploymentTest, RejectsMalformedFiles) {
  for (const char* text : {"[1,2]", "{\"allowedHosts\": [\"a\"]}", "{\"baseUrl\": 5}", "{", "{\"maxInstallerBytes\": 0}"}) {
    EXPECT_FALSE(deploymentFromJson(text).ok()) << text;
  }
}

}  // namespace
}  // namespace orvia
