// URL tests shared by the navigation policy, the start page and back
// handling. None of them throws: text that is not a URL gives false.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace orvia {

// The lower-cased host of an absolute URL ("scheme://[userinfo@]host[:port]/…"),
// or none when the text has no authority or an empty host.
std::optional<std::string> urlHost(std::string_view url);

// Case-insensitive alternation of the payment domains, dots escaped.
std::regex paymentHostPattern(const std::vector<std::string>& paymentDomains);
// The same alternation as source text (for the page script).
std::string paymentHostPatternSource(const std::vector<std::string>& paymentDomains);

bool esUrlPago(const std::regex& paymentPattern, const std::string& url);
bool esUrlLoginSocial(const std::vector<std::string>& socialLoginHosts, const std::string& url);

}  // namespace orvia
