/*
 * Recognises payment pages and social login pages by their address. Payment domains are looked for
 * as plain text anywhere in the address, whatever its case; a login entry must equal the address's
 * host or be a parent domain of it. The payment list can also be turned into a regular expression
 * source for use in page scripts.
 */
#include "app/browser/url_classifiers.h"

#include <algorithm>
#include <cctype>

namespace orvia {

bool hostIsOrUnder(const std::string& host, const std::string& entry) {
  if (entry.empty() || host.empty()) return false;
  if (host == entry) return true;
  // The dot before the suffix marks a real sub-host: for the entry a.test, x.a.test passes (8 > 7,
  // and index 1 is a dot), while bba.test has a b there and fails.
  return host.size() > entry.size() + 1 && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

std::string paymentHostPatternSource(const std::vector<std::string>& paymentDomains) {
  std::string source;
  for (const auto& domain : paymentDomains) {
    if (!source.empty()) source += '|';
    for (char c : domain) {
      // Unescaped, a dot would match any character, so pay.test would also match payxtest.
      if (c == '.')
        source += "\\.";
      else
        source += c;
    }
  }
  return source;
}

PaymentPattern::PaymentPattern(const std::vector<std::string>& paymentDomains) {
  for (const auto& domain : paymentDomains) {
    std::string lower = domain;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An empty entry would be found in every text, so it is left out.
    if (!lower.empty()) lowered_.push_back(std::move(lower));
  }
}

bool PaymentPattern::search(std::string_view text) const {
  const auto same = [](char a, char b) {
    // Only the text is lowered here; the constructor has already lowered the domains.
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  };
  return std::any_of(lowered_.begin(), lowered_.end(), [&](const std::string& domain) {
    return std::search(text.begin(), text.end(), domain.begin(), domain.end(), same) != text.end();
  });
}

PaymentPattern paymentHostPattern(const std::vector<std::string>& paymentDomains) {
  return PaymentPattern(paymentDomains);
}

bool esUrlPago(const PaymentPattern& paymentPattern, const std::string& url) { return paymentPattern.search(url); }

bool esUrlLoginSocial(const std::vector<std::string>& socialLoginHosts, const std::string& url) {
  const auto host = urlHost(url);
  if (!host) return false;
  return std::any_of(socialLoginHosts.begin(), socialLoginHosts.end(),
                     [&](const std::string& entry) { return hostIsOrUnder(*host, entry); });
}

}  // namespace orvia
