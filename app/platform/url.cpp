#include "app/platform/url.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/platform/text.h"

namespace orvia {
namespace {

bool validScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// A host whose last label is a number is an IPv4 address to browsers, in
// any of the forms inet_aton takes ("0x7f.1", "2130706433").
bool endsInANumber(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  const auto dot = host.rfind('.');
  std::string_view last = host.substr(dot == std::string_view::npos ? 0 : dot + 1);
  if (last.empty()) return false;
  const auto digits = [](std::string_view t, int (*is)(int)) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
  };
  if (digits(last, ::isdigit)) return true;
  return (last.starts_with("0x") || last.starts_with("0X")) && (last.size() == 2 || digits(last.substr(2), ::isxdigit));
}

// "a.b.c.d", each 0-255 without leading zeros: the one form every reader
// takes for the same address.
bool dottedDecimal(std::string_view host) {
  int labels = 0;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 3 || (label.size() > 1 && label.front() == '0')) return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (std::stoi(std::string(label)) > 255) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return labels == 4;
}

// An IPv6 literal ("[...]") as browsers write it back: lower-case hex
// without leading zeros, the longest run of two or more zero groups (the
// first of equals) as "::", no embedded IPv4. Any other spelling of the
// same address reads differently here than in a browser.
bool canonicalIpv6(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '[' || literal.back() != ']') return false;
  const std::string_view text = literal.substr(1, literal.size() - 2);
  if (text.find_first_not_of("0123456789abcdef:") != std::string_view::npos) return false;
  std::vector<int> groups;
  int gap = -1;
  std::string_view rest = text;
  if (rest.starts_with("::")) {
    gap = 0;
    rest.remove_prefix(2);
  }
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view group = rest.substr(0, colon);
    if (group.empty() || group.size() > 4) return false;
    groups.push_back(std::stoi(std::string(group), nullptr, 16));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
    if (rest.starts_with(':')) {
      if (gap >= 0) return false;
      gap = static_cast<int>(groups.size());
      rest.remove_prefix(1);
    } else if (rest.empty()) {
      return false;
    }
  }
  if (gap < 0 ? groups.size() != 8 : groups.size() > 7) return false;
  std::vector<int> all = groups;
  if (gap >= 0) all.insert(all.begin() + gap, 8 - groups.size(), 0);
  // Write it back and compare.
  int bestStart = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    if (all[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && all[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const auto hex = [](int v) {
    std::string out;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (v >> shift) & 0xF;
      if (!out.empty() || digit != 0 || shift == 0) out += kHex[digit];
    }
    return out;
  };
  std::string written;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      written += "::";
      i += bestLength - 1;
      continue;
    }
    if (!written.empty() && !written.ends_with(':')) written += ':';
    written += hex(all[static_cast<std::size_t>(i)]);
  }
  return written == text;
}

bool validPort(std::string_view port) {
  const auto digits = port.find_first_not_of('0');
  if (digits == std::string_view::npos) return true;
  port.remove_prefix(digits);
  return port.size() <= 5 && std::stoi(std::string(port)) <= 65535;
}

}  // namespace

std::optional<UrlParts> parseUrlLenient(std::string_view text) {
  // As browsers do before anything else: no tab or line break anywhere
  // ("evil\t.app.host" is "evil.app.host" to them), no control character or
  // space around the URL.
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  const auto outside = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::find_if_not(cleaned.begin(), cleaned.end(), outside);
  const auto last = std::find_if_not(cleaned.rbegin(), cleaned.rend(), outside).base();
  const std::string_view url = first < last ? std::string_view(&*first, static_cast<std::size_t>(last - first)) : "";
  UrlParts parts;
  std::string_view rest = url;
  // A scheme is letters and digits up to the first ":" that comes before
  // any "/", "?" or "#".
  const auto colon = rest.find(':');
  if (colon != std::string_view::npos && colon < rest.find_first_of("/?#") && validScheme(rest.substr(0, colon))) {
    parts.scheme = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // As browsers read the web's own schemes, a backslash ends the host
    // ("https://app.host\@evil.example/" is app.host's).
    const std::string scheme = asciiLower(parts.scheme);
    const bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
                         scheme == "ftp" || scheme == "file";
    const auto end = rest.find_first_of(special ? "/?#\\" : "/?#");
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    parts.authority = std::string(authority);
    std::string_view hostPort = authority;
    if (const auto at = hostPort.rfind('@'); at != std::string_view::npos) hostPort.remove_prefix(at + 1);
    std::string_view host = hostPort;
    std::string_view port;
    if (hostPort.starts_with('[')) {
      const auto close = hostPort.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = hostPort.substr(0, close + 1);
      std::string_view after = hostPort.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else if (const auto c = hostPort.find(':'); c != std::string_view::npos) {
      host = hostPort.substr(0, c);
      port = hostPort.substr(c + 1);
    }
    if (!std::all_of(port.begin(), port.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return std::nullopt;
    // Browsers decode escapes in a host before they look at it
    // ("app%2Ehost" is "app.host"); one that decodes to a character no host
    // may hold makes no URL at all for them.
    std::string decodedHost(host);
    if (host.find('%') != std::string_view::npos && !host.starts_with('[')) {
      const auto decoded = percentDecode(host);
      if (!decoded ||
          decoded->find_first_of(std::string_view("\0\t\n\r #/:<>?@[\\]^|%\x7f", 19)) != std::string::npos ||
          std::any_of(decoded->begin(), decoded->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return std::nullopt;
      decodedHost = *decoded;
    }
    parts.host = asciiLower(decodedHost);
    parts.port = std::string(port);
  }
  const auto pathEnd = rest.find_first_of("?#");
  parts.path = std::string(rest.substr(0, pathEnd));
  rest.remove_prefix(pathEnd == std::string_view::npos ? rest.size() : pathEnd);
  if (rest.starts_with('?')) {
    const auto hash = rest.find('#');
    parts.query = std::string(rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1));
    rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
  }
  if (rest.starts_with('#')) parts.fragment = std::string(rest.substr(1));
  return parts;
}

Result<UrlParts> parseUrlStrict(std::string_view url) {
  const Error invalid{"URL no válida: " + std::string(url)};
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7F) return invalid;
    if (c == '%' && (i + 2 >= url.size() || hexDigitValue(url[i + 1]) < 0 || hexDigitValue(url[i + 2]) < 0))
      return invalid;
  }
  if (url.find('\\') != std::string_view::npos) return invalid;
  auto parts = parseUrlLenient(url);
  if (!parts) return invalid;
  if (parts->authority && parts->authority->find('@') != std::string::npos) return invalid;
  const std::string& host = parts->host;
  if (parts->authority && parts->authority->find('%') != std::string::npos) return invalid;
  // A browser writes a non-ASCII host in punycode, and reads other forms
  // of a number as an IPv4 address: neither would be the host read here.
  if (std::any_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return invalid;
  if (host.starts_with('[') ? !canonicalIpv6(host) : (endsInANumber(host) && !dottedDecimal(host))) return invalid;
  if (!validPort(parts->port)) return invalid;
  return std::move(*parts);
}

std::optional<std::string> urlHost(std::string_view url) {
  const auto parts = parseUrlLenient(url);
  if (!parts || parts->scheme.empty() || !parts->authority || parts->host.empty()) return std::nullopt;
  return parts->host;
}

bool trustedPlatformScheme(std::string_view scheme, std::string_view baseUrl) {
  const std::string lower = asciiLower(scheme);
  if (lower == "https") return true;
  const auto base = parseUrlLenient(baseUrl);
  return lower == "http" && base && asciiLower(base->scheme) == "http";
}

bool isWebScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string scheme = asciiLower(url.substr(0, colon));
  return scheme.empty() || scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" ||
         scheme == "blob" || scheme == "file";
}

}  // namespace orvia
