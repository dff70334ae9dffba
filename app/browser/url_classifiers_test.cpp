/*
 * Pins how URLs are sorted: the payment test searches the whole text of a URL while the
 * social-login test looks at its host alone, so a domain named in the query counts for the first
 * and not for the second.
 */
#include "app/browser/url_classifiers.h"

#include <gtest/gtest.h>

#include "app/platform/deployment.h"

namespace orvia {
namespace {

TEST(UrlHostTest, ExtractsTheLowerCasedHost) {
  // User info, port, path, query and fragment all fall away, while the brackets of an IPv6 host
  // stay. An empty host gives nothing, just as text that is no URL does.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://Accounts.Google.com/o/oauth2", "accounts.google.com"},
      {"https://user:pw@pay.example.com:8443/x?y#z", "pay.example.com"},
      {"http://127.0.0.1:8080", "127.0.0.1"},
      {"https://[::1]:80/", "[::1]"},
      {"mailto:a@b.c", std::nullopt},
      {"https:///path", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(urlHost(url), host) << url;
}

TEST(ClassifierTest, PaymentPatternMatchesAnywhereIgnoringCase) {
  const auto pattern = paymentHostPattern(productionDeployment().paymentDomains());
  EXPECT_TRUE(esUrlPago(pattern, "https://checkout.STRIPE.com/pay"));
  EXPECT_TRUE(esUrlPago(pattern, "https://plat.test/return?to=www.paypal.com"));
  EXPECT_FALSE(esUrlPago(pattern, "https://paypalXcom.test/")) << "dots are literal";
  EXPECT_EQ(paymentHostPatternSource({"a.b", "c.d"}), "a\\.b|c\\.d");
}

TEST(ClassifierTest, SocialLoginMatchesHostOrSubdomainOnly) {
  const auto hosts = productionDeployment().socialLoginHosts;
  EXPECT_TRUE(esUrlLoginSocial(hosts, "https://accounts.google.com/signin"));
  EXPECT_TRUE(esUrlLoginSocial(hosts, "https://m.facebook.com/login"));
  // The text ends in "facebook.com" with no dot before it, so a bare suffix comparison would take
  // it.
  EXPECT_FALSE(esUrlLoginSocial(hosts, "https://notfacebook.com/"));
  EXPECT_FALSE(esUrlLoginSocial(hosts, "https://plat.test/?u=accounts.google.com"));
  EXPECT_FALSE(esUrlLoginSocial(hosts, "garbage"));
}

}  // namespace
}  // namespace orvia
