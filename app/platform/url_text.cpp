/*
 * Works on URL text and on already parsed parts, without parsing whole URLs itself. The two
 * decoders treat failure differently: one returns no value for a malformed escape, the other
 * returns an error and also demands UTF-8. The path and query readers build on them and fall back
 * to the raw text of a value that does not decode. Resolving a reference merges the paths first
 * and removes dot segments afterwards, and the result can be joined into text again.
 */
#include "app/platform/url.h"

#include <string>
#include <vector>

#include "app/platform/text.h"

// Turning URLs and their parts into text and back: escapes, references
// resolved against a page, a path's segments, form fields.
namespace orvia {

std::string encodeRawSpaces(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    if (c == ' ') {
      out += "%20";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<std::string> percentDecodeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A digit past the end counts as -1, so a text ending in "%4" fails the same way as "%zz".
    const int hi = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return Error{"secuencia de escape no válida en \"" + std::string(text) + "\""};
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Checked only once all is decoded, because one character may span several escapes: "%C3%B1"
  // yields two bytes that are valid only together.
  if (!isUtf8(out)) return Error{"\"" + std::string(text) + "\" no es UTF-8 válido"};
  return out;
}

namespace {

// Moves the path piece by piece from the front of `path` to `out`. For "/a/b/../c", `out` reaches
// "/a/b", the ".." cuts it back to "/a", and "/c" follows: "/a/c".
std::string removeDotSegments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./") || path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      // A final "/." or "/.." leaves a "/" behind, so "/a/." becomes "/a/" and still names a
      // folder.
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      // Dropping three characters keeps the slash that starts the next segment: "/../c" becomes
      // "/c".
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      const auto slash = out.rfind('/');
      // With nothing left to remove, a further ".." has no effect: "/../a" gives "/a".
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      // The search starts at 1 to pass the segment's own leading slash, so at least one character
      // is taken and the loop ends.
      const auto next = path.find('/', 1);
      const auto segment = path.substr(0, next);
      out.append(segment);
      path.remove_prefix(segment.size());
    }
  }
  return out;
}

std::string mergePaths(const UrlParts& base, const std::string& reference) {
  // Without this slash the reference would run into the host when the URL is written as text.
  if (base.authority && base.path.empty()) return "/" + reference;
  const auto slash = base.path.rfind('/');
  // What follows the base's last slash is replaced: "/a/b" with "c" gives "/a/c".
  return slash == std::string::npos ? reference : base.path.substr(0, slash + 1) + reference;
}

}  // namespace

std::string urlText(const UrlParts& url) {
  std::string out;
  if (!url.scheme.empty()) out += url.scheme + ":";
  // The authority is written as it was read; `host` and `port` are not consulted, so changing
  // those alone does not change the text.
  if (url.authority) out += "//" + *url.authority;
  out += url.path;
  // An empty but present query keeps its "?", which is why this tests presence and not length.
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

UrlParts resolveReference(const UrlParts& base, const UrlParts& reference) {
  UrlParts target;
  if (!reference.scheme.empty()) {
    target = reference;
    target.path = removeDotSegments(reference.path);
    return target;
  }
  target.scheme = base.scheme;
  if (reference.authority) {
    // `host` and `port` are copied along with the authority, so the three keep describing the same
    // server.
    target.authority = reference.authority;
    target.host = reference.host;
    target.port = reference.port;
    target.path = removeDotSegments(reference.path);
    target.query = reference.query;
  } else {
    target.authority = base.authority;
    target.host = base.host;
    target.port = base.port;
    if (reference.path.empty()) {
      target.path = base.path;
      // "?x=1" keeps the base's path and replaces its query; "#top" keeps both.
      target.query = reference.query ? reference.query : base.query;
    } else {
      target.path =
          removeDotSegments(reference.path.starts_with('/') ? reference.path : mergePaths(base, reference.path));
      target.query = reference.query;
    }
  }
  // The base's fragment is not inherited, even for an empty reference.
  target.fragment = reference.fragment;
  return target;
}

std::string lastPathSegment(const UrlParts& url) {
  const auto slash = url.path.rfind('/');
  const std::string segment = slash == std::string::npos ? url.path : url.path.substr(slash + 1);
  auto decoded = percentDecodeUtf8(segment);
  return decoded ? decoded.value() : segment;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it. The
      // decoded bytes are not checked for UTF-8 here.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexDigitValue(text[i + 1]);
      const int lo = hexDigitValue(text[i + 2]);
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
  // An empty path has no segments, whereas "/" loses its slash and gives one empty segment.
  if (path.empty()) return segments;
  std::string_view rest = path;
  if (rest.front() == '/') rest.remove_prefix(1);
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // Decoding comes after the split, so "a%2Fb" stays one segment, "a/b".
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
    // Without "=", `eq` is npos and the whole pair is the name. A name that does not decode
    // matches nothing and is passed over.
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
      // The high four bits come first: byte 0xC3 becomes "%C3".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace orvia
