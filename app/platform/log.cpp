#include "app/platform/log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace orvia {
namespace {

LogSink& sink() {
  static LogSink s;
  return s;
}

bool isSecretName(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kWords = {
      "token", "code", "password", "passwd", "pwd", "key", "secret", "sig", "session", "auth", "credential"};
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(kWords.begin(), kWords.end(),
                     [&lower](std::string_view word) { return lower.find(word) != std::string::npos; });
}

bool endsText(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("\"'<>()[]`").find(c) != std::string_view::npos;
}

// A parameter's name runs to "=": a form's array keeps its brackets inside
// it ("user[password]=" is a password), though brackets end a URL in a line.
bool endsName(char c) {
  return (endsText(c) && c != '[' && c != ']') || std::string_view("=?&;#/").find(c) != std::string_view::npos;
}

// So does a value: ending it at a bracket would show the rest of it, and a
// parameter hidden there ("?a=b[c?token=…" is all one value).
bool endsValue(char c) {
  return (endsText(c) && c != '[' && c != ']') || std::string_view("&;#").find(c) != std::string_view::npos;
}

// "scheme://user:password@host" loses "user:password@".
std::string withoutUserinfo(std::string_view line) {
  std::string out;
  std::size_t at = 0;
  for (auto scheme = line.find("://"); scheme != std::string_view::npos; scheme = line.find("://", at)) {
    const std::size_t begin = scheme + 3;
    std::size_t end = begin;
    while (end < line.size() && !endsText(line[end]) &&
           std::string_view("/?#\\").find(line[end]) == std::string_view::npos)
      ++end;
    const auto userinfo = line.substr(begin, end - begin).rfind('@');
    out.append(line.substr(at, begin - at));
    at = userinfo == std::string_view::npos ? begin : begin + userinfo + 1;
  }
  out.append(line.substr(at));
  return out;
}

}  // namespace

std::string withoutSecrets(std::string_view line) {
  std::string text = withoutUserinfo(line);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    out += text[at];
    if (std::string_view("?&;#").find(text[at]) == std::string_view::npos) {
      ++at;
      continue;
    }
    ++at;
    std::size_t equals = at;
    while (equals < text.size() && !endsName(text[equals])) ++equals;
    if (equals == at || equals >= text.size() || text[equals] != '=' || !isSecretName(text.substr(at, equals - at)))
      continue;
    std::size_t end = equals + 1;
    while (end < text.size() && !endsValue(text[end])) ++end;
    out.append(text, at, equals + 1 - at);
    if (end > equals + 1) out += "…";
    at = end;
  }
  return out;
}

std::string shownDeviceId(std::string_view id) {
  // The random tail is what makes the id this device's: the platform knows
  // the device by it. The time it was made is enough to tell runs apart.
  const auto tail = id.rfind('_');
  return std::string(id.substr(0, tail == std::string_view::npos ? 0 : tail + 1)) + "…";
}

void debugLog(std::string_view line) {
  const std::string shown = withoutSecrets(line);
  if (auto& s = sink()) {
    s(shown);
    return;
  }
  std::string out = shown;
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void setLogSink(LogSink s) { sink() = std::move(s); }

void logCaught(std::string_view where) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      debugLog(std::string(where) + " failed: " + e.what());
    } catch (...) {
      debugLog(std::string(where) + " failed");
    }
  } catch (...) {
    // Out of memory while saying so: nothing better is left.
  }
}

}  // namespace orvia
