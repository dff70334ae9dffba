#include "app/browser/url_classifiers.h"

#include <algorithm>
#include <cctype>

namespace orvia {

std::optional<std::string> urlHost(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  std::string lowered(host);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

std::string paymentHostPatternSource(const std::vector<std::string>& paymentDomains) {
  std::string source;
  for (const auto& domain : paymentDomains) {
    if (!source.empty()) source += '|';
    for (char c : domain) {
      if (c == '.') source += "\\.";
      else source += c;
    }
  }
  return source;
}

std::regex paymentHostPattern(const std::vector<std::string>& paymentDomains) {
  return std::regex(paymentHostPatternSource(paymentDomains),
                    std::regex::ECMAScript | std::regex::icase);
}

bool esUrlPago(const std::regex& paymentPattern, const std::string& url) {
  try {
    return std::regex_search(url, paymentPattern);
  } catch (...) {
    return false;
  }
}

bool esUrlLoginSocial(const std::vector<std::string>& socialLoginHosts, const std::string& url) {
  const auto host = urlHost(url);
  if (!host) return false;
  return std::any_of(socialLoginHosts.begin(), socialLoginHosts.end(), [&](const std::string& entry) {
    if (*host == entry) return true;
    return host->size() > entry.size() + 1 && host->ends_with(entry) &&
           (*host)[host->size() - entry.size() - 1] == '.';
  });
}

}  // namespace orvia
