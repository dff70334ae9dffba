// URL tests shared by the navigation policy, the start page and back
// handling. None of them throws: text that is not a URL gives false.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvia {

// "/a/b%20c/" -> {"a", "b c", ""}: the path's segments, percent-decoded.
std::vector<std::string> pathSegments(const std::string& path);
// The first value of a query parameter, form-decoded ("+" is a space).
std::optional<std::string> queryParameter(const std::string& query, const std::string& name);
// Encodes one form component: space as "+", other characters outside
// [A-Za-z0-9*-._] percent-encoded from their UTF-8 bytes.
std::string formEncode(std::string_view text);
// Decodes "%XX" escapes; none when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);

// `host` equals `entry` or is a sub-host of it ("a.b.entry").
bool hostIsOrUnder(const std::string& host, const std::string& entry);

// The lower-cased host of an absolute URL ("scheme://[userinfo@]host[:port]/…"),
// or none when the text has no authority or an empty host.
std::optional<std::string> urlHost(std::string_view url);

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
