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

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> pathSegments(const std::string& path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  std::string_view rest = path;
  if (rest.front() == '/') rest.remove_prefix(1);
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    segments.push_back(percentDecode(segment).value_or(std::string(segment)));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return segments;
}

std::optional<std::string> queryParameter(const std::string& query, const std::string& name) {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    const auto key = percentDecode(pair.substr(0, eq), true);
    if (key && *key == name) {
      if (eq == std::string_view::npos) return std::string();
      const std::string_view raw = pair.substr(eq + 1);
      return percentDecode(raw, true).value_or(std::string(raw));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

bool hostIsOrUnder(const std::string& host, const std::string& entry) {
  if (entry.empty() || host.empty()) return false;
  if (host == entry) return true;
  return host.size() > entry.size() + 1 && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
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

PaymentPattern::PaymentPattern(const std::vector<std::string>& paymentDomains) {
  for (const auto& domain : paymentDomains) {
    std::string lower = domain;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!lower.empty()) lowered_.push_back(std::move(lower));
  }
}

bool PaymentPattern::search(std::string_view text) const {
  const auto same = [](char a, char b) {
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
