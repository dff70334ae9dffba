#include "app/shell/launch_urls.h"

#include <utility>

#include "app/platform/url.h"
#include "app/platform/log.h"
#include "app/platform/text.h"

namespace orvia {

std::optional<std::string> launchUrl(const std::string& argument) {
  const Result<UrlParts> url = parseUrlStrict(argument);
  if (!url) return std::nullopt;
  const std::string scheme = asciiLower(url.value().scheme);
  if ((scheme != "http" && scheme != "https") || url.value().host.empty()) return std::nullopt;
  return argument;
}

namespace {

// Any program of the user can hand the running client a command line: a
// burst of URLs must not grow the tab strip without bound, nor the log.
constexpr std::size_t kMaxUrlsPerMessage = 20;
constexpr std::size_t kMaxIgnoredLines = 20;
constexpr std::size_t kMaxLoggedArgument = 200;

}  // namespace

std::string shownArgument(const std::string& argument) {
  // An option's value may be a password or a token given by hand.
  if (const auto equals = argument.find('=');
      argument.starts_with('-') && equals != std::string::npos && equals + 1 < argument.size())
    return shownArgument(argument.substr(0, equals + 1)) + "…";
  if (argument.size() <= kMaxLoggedArgument) return argument;
  std::size_t end = kMaxLoggedArgument;
  // Never in the middle of a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(argument[end]) & 0xC0) == 0x80) --end;
  return argument.substr(0, end) + "…";
}

void LaunchUrls::arrive(const std::vector<std::string>& arguments) {
  std::size_t taken = 0;
  std::size_t ignored = 0;
  std::size_t extraUrls = 0;
  std::size_t unlogged = 0;
  for (const auto& argument : arguments) {
    if (auto url = launchUrl(argument)) {
      if (taken < kMaxUrlsPerMessage && waiting_.size() < kMaxUrlsPerMessage) {
        waiting_.push_back(std::move(*url));
        ++taken;
      } else {
        ++extraUrls;
      }
    } else if (ignored++ < kMaxIgnoredLines) {
      debugLog("⚠️ Argumento ignorado (no es un enlace http o https): " + shownArgument(argument));
    } else {
      ++unlogged;
    }
  }
  if (extraUrls > 0 || unlogged > 0)
    debugLog("⚠️ Argumentos ignorados: " + std::to_string(extraUrls) + " enlaces más allá de " +
             std::to_string(kMaxUrlsPerMessage) + " y " + std::to_string(unlogged) + " otros sin anotar");
  flush();
}

void LaunchUrls::flush() {
  if (waiting_.empty() || !state_.attached() || state_.checkingVersion() || state_.tabs().empty()) return;
  for (auto& url : std::exchange(waiting_, {})) {
    debugLog("🔗 Abriendo en una pestaña nueva: " + url);
    state_._addNewTab(std::move(url));
  }
}

}  // namespace orvia
