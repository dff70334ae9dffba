#include "app/shell/launch_urls.h"

#include <utility>

#include "app/downloads/url_parts.h"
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

void LaunchUrls::arrive(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (auto url = launchUrl(argument)) {
      waiting_.push_back(std::move(*url));
    } else {
      debugLog("⚠️ Argumento ignorado (no es un enlace http o https): " + argument);
    }
  }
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
