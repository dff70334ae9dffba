// URL tests shared by the navigation policy, the start page and back
// handling. None of them throws: text that is not a URL gives false.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/url.h"

namespace orvia {

// `host` equals `entry` or is a sub-host of it ("a.b.entry").
bool hostIsOrUnder(const std::string& host, const std::string& entry);

// The payment domains as one case-insensitive pattern, searched anywhere in
// a URL's text. Its alternatives are literal (dots escaped), so it is
// matched as a set of substrings: far cheaper than a regular expression on
// every navigation.
class PaymentPattern {
 public:
  explicit PaymentPattern(const std::vector<std::string>& paymentDomains);
  bool search(std::string_view text) const;

 private:
  std::vector<std::string> lowered_;
};
PaymentPattern paymentHostPattern(const std::vector<std::string>& paymentDomains);
// The same alternation as source text (for the page script).
std::string paymentHostPatternSource(const std::vector<std::string>& paymentDomains);

bool esUrlPago(const PaymentPattern& paymentPattern, const std::string& url);
bool esUrlLoginSocial(const std::vector<std::string>& socialLoginHosts, const std::string& url);

}  // namespace orvia
