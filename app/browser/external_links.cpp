#include "app/browser/external_links.h"

#include <algorithm>
#include <stdexcept>

#include "app/browser/url_classifiers.h"
#include "app/platform/url.h"
#include "app/platform/log.h"

namespace orvia {
namespace {

constexpr Millis kSnackTime{3000};

// The Zoom app reads its link as a command line of its own: a host of
// anything but a DNS name's letters could end the link or add to it.
bool isPlainHost(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

bool contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

const std::vector<std::string>& ExternalLinks::externalSchemes() {
  static const std::vector<std::string> schemes = {
      "zoom", "jitsi-meet", "whatsapp", "tel", "mailto", "sms", "tg", "telegram", "weixin", "microsoft-edge", "intent"};
  return schemes;
}

ExternalLinks::ExternalLinks(Dependencies deps) : deps_(std::move(deps)) {}

bool ExternalLinks::isAllowedHost(const std::string& host) const {
  // Only the host itself or its sub-hosts: "paypal.com.evil.example" and
  // "evilgoogle.com" merely mention an entry.
  return std::any_of(deps_.config.allowedHosts.begin(), deps_.config.allowedHosts.end(),
                     [&](const std::string& entry) { return hostIsOrUnder(host, entry); });
}

bool ExternalLinks::_esUrlVideoconferencia(const std::string& url) const {
  const auto parts = parseUrlLenient(url);
  if (!parts || parts->host.empty()) return false;
  const std::string& host = parts->host;
  const Config& c = deps_.config;
  return host == c.meetingHost || host.starts_with("meet.") || contains(host, c.jitsiDomain) ||
         contains(host, c.eightByEightDomain) || contains(host, "jitsi");
}

std::optional<std::string> ExternalLinks::_zoomDeepLink(const std::string& url) const {
  const auto parts = parseUrlLenient(url);
  if (!parts || !isPlainHost(parts->host)) return std::nullopt;
  const auto& domains = deps_.config.zoomWebDomains;
  // A Zoom host or one under it: "zoom.us.attacker.example" only contains
  // the name, and the Zoom app would be sent to join there.
  if (std::none_of(domains.begin(), domains.end(), [&](const std::string& d) { return hostIsOrUnder(parts->host, d); }))
    return std::nullopt;
  const auto segments = pathSegments(parts->path);
  if (segments.size() < 2) return std::nullopt;
  if (segments[0] != "j" && segments[0] != "w" && segments[0] != "s") return std::nullopt;
  if (segments[1].empty()) return std::nullopt;
  std::string query = "action=join&confno=" + formEncode(segments[1]);
  if (const auto pwd = queryParameter(parts->query.value_or(""), "pwd"); pwd && !pwd->empty())
    query += "&pwd=" + formEncode(*pwd);
  return "zoommtg://" + parts->host + "/join?" + query;
}

Task<bool> ExternalLinks::_abrirLinkExterno(std::string url) {
  if (url.empty() || url == "about:blank") co_return false;
  for (const char* prefix : {"about:", "data:", "blob:", "file:"}) {
    if (url.starts_with(prefix)) co_return false;
  }
  const auto parts = parseUrlLenient(url);
  if (!parts) co_return false;
  const std::string scheme = asciiLower(parts->scheme);
  const std::string& host = parts->host;
  UrlLauncher* launcher = deps_.launcher;

  const auto& schemes = externalSchemes();
  if (std::find(schemes.begin(), schemes.end(), scheme) != schemes.end()) {
    debugLog("🔗 Esquema externo: " + url);
    try {
      if (launcher == nullptr) throw std::runtime_error("no URL launcher on this desktop");
      if (co_await launcher->canLaunch(url)) std::move(co_await launcher->launch(url)).valueOrThrow();
    } catch (const std::exception& e) {
      debugLog(std::string("❌ Error enlace externo: ") + e.what());
      showCannotOpen(url);
    }
    co_return true;
  }

  if (const auto join = _zoomDeepLink(url)) {
    debugLog("🎥 Zoom -> app nativa: " + *join);
    try {
      if (launcher == nullptr) throw std::runtime_error("no URL launcher on this desktop");
      if (co_await launcher->canLaunch(*join)) {
        std::move(co_await launcher->launch(*join)).valueOrThrow();
        co_return true;
      }
    } catch (const std::exception& e) {
      debugLog(std::string("⚠️ No se pudo abrir la app de Zoom: ") + e.what());
    }
  }

  const bool web = scheme == "http" || scheme == "https";
  if (web && _esUrlVideoconferencia(url)) co_return false;
  if (isAllowedHost(host)) co_return false;
  if (!web) co_return false;

  debugLog("🔗 Dominio externo detectado: " + host + " -> " + url);
  try {
    if (launcher == nullptr) throw std::runtime_error("no URL launcher on this desktop");
    if (co_await launcher->canLaunch(url)) {
      std::move(co_await launcher->launch(url)).valueOrThrow();
    } else {
      showCannotOpen(url);
    }
  } catch (const std::exception& e) {
    debugLog(std::string("❌ Error enlace externo: ") + e.what());
    showCannotOpen(url);
  }
  // Handed over or not, a link the app does not keep never loads in the
  // view: a launcher that fails must not let a foreign page in.
  co_return true;
}

void ExternalLinks::showCannotOpen(const std::string& url) {
  if (deps_.attached && deps_.attached() && deps_.snacks != nullptr)
    deps_.snacks->showSnack("No se puede abrir: " + url, SnackColor::Red, kSnackTime);
}

}  // namespace orvia
