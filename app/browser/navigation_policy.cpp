#include "app/browser/navigation_policy.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/browser/url_classifiers.h"
#include "app/platform/log.h"

namespace orvia {
namespace {

constexpr std::size_t kFirstPaymentHost = 3;
constexpr std::size_t kPaymentHostCount = 9;
constexpr std::size_t kPlatformHostCount = 3;

std::vector<std::string> paymentEntries(const std::vector<std::string>& allowed) {
  if (allowed.size() < kFirstPaymentHost + kPaymentHostCount) return {};
  return {allowed.begin() + kFirstPaymentHost, allowed.begin() + kFirstPaymentHost + kPaymentHostCount};
}

// The header's value under exactly that name; empty when absent.
std::string headerValue(const std::optional<Headers>& headers, const std::string& name) {
  if (!headers) return {};
  const auto it = headers->find(name);
  return it == headers->end() ? std::string() : it->second;
}

bool isAttachment(const std::optional<std::string>& disposition) {
  if (!disposition) return false;
  std::string lower = *disposition;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto first = lower.find_first_not_of(" \t");
  return first != std::string::npos && lower.compare(first, 10, "attachment") == 0;
}

}  // namespace

NavigationPolicy::NavigationPolicy(Dependencies deps)
    : deps_(std::move(deps)),
      _allowedHosts(deps_.allowedHosts),
      _paymentHostPattern(orvia::paymentHostPattern(paymentEntries(_allowedHosts))),
      _socialLoginHosts(deps_.socialLoginHosts) {}

std::vector<std::string> NavigationPolicy::paymentDomains() const { return paymentEntries(_allowedHosts); }

bool NavigationPolicy::_esUrlPago(const std::string& url) const { return esUrlPago(_paymentHostPattern, url); }

bool NavigationPolicy::_esUrlLoginSocial(const std::string& url) const {
  return esUrlLoginSocial(_socialLoginHosts, url);
}

bool NavigationPolicy::isPlatformHost(const std::string& host) const {
  const std::size_t n = std::min(kPlatformHostCount, _allowedHosts.size());
  return std::any_of(_allowedHosts.begin(), _allowedHosts.begin() + static_cast<std::ptrdiff_t>(n),
                     [&](const std::string& entry) { return hostIsOrUnder(host, entry); });
}

Task<NavigationDecision> NavigationPolicy::_shouldOverrideUrlLoading(NavigationRequest request) {
  const std::string url = request.url;
  debugLog("🔗 Navegando: " + url);
  // At the response the engine has already decided whether it can show the
  // answer; what it cannot show, the app fetches as a file.
  const bool showable = !request.response || (request.response->engineCanShow &&
                                               !isAttachment(request.response->contentDisposition));
  const auto allow = showable ? NavigationDecision::Allow : NavigationDecision::Download;

  if (url == "about:blank" || url.starts_with("about:srcdoc")) co_return allow;
  if (request.frame == FrameKind::Sub) co_return allow;

  DownloadGate& downloads = deps_.downloads;
  if (downloads._pareceGeneradorArchivos(url)) {
    if (const auto kind = co_await downloads._obtenerContentType(url)) {
      if (downloads._descargaDuplicada(url)) {
        debugLog("⏭️ Descarga duplicada ignorada: " + url);
      } else {
        debugLog("📥 Descargando: " + url + " (Content-Type: " + *kind + ")");
        downloads._descargarArchivo(url, kind);
      }
      co_return NavigationDecision::Cancel;
    }
  }

  // A POST cannot be sent again with its body (a bank's 3-D Secure return,
  // for one): only GETs are re-issued with the platform as referrer.
  const std::string& bareDomain = _allowedHosts.size() > 2 ? _allowedHosts[2] : deps_.baseUrl;
  if (request.method == "GET" && _esUrlPago(url) &&
      headerValue(request.headers, "Referer").find(bareDomain) == std::string::npos) {
    try {
      if (request.controller == nullptr) throw std::runtime_error("the browser view is gone");
      Headers referer;
      referer.emplace("Referer", deps_.baseUrl + "/");
      std::move(co_await request.controller->loadUrl(url, std::move(referer))).valueOrThrow();
    } catch (const std::exception& e) {
      debugLog(std::string("❌ Error cargando pasarela con referer: ") + e.what());
    }
    co_return NavigationDecision::Cancel;
  }

  if (co_await deps_.externalLinks._abrirLinkExterno(url)) co_return NavigationDecision::Cancel;
  co_return allow;
}

Task<NewWindowHandling> NavigationPolicy::_onCreateWindow(std::string url) {
  debugLog("🪟 Nueva ventana/pestaña detectada: " + url + " (isDesktop=true)");
  if (url.empty() || url == "about:blank" || url.starts_with("about:srcdoc")) co_return NewWindowHandling::NotHandled;

  DownloadGate& downloads = deps_.downloads;
  if (downloads._pareceGeneradorArchivos(url)) {
    if (const auto kind = co_await downloads._obtenerContentType(url)) {
      if (downloads._descargaDuplicada(url)) {
        debugLog("⏭️ Descarga duplicada ignorada (onCreateWindow): " + url);
      } else {
        debugLog("📥 onCreateWindow -> descargando: " + url + " (Content-Type: " + *kind + ")");
        downloads._descargarArchivo(url, kind);
      }
      co_return NewWindowHandling::Handled;
    }
  }
  if (!co_await deps_.externalLinks._abrirLinkExterno(url) && deps_.addNewTab) deps_.addNewTab(url);
  co_return NewWindowHandling::Handled;
}

void NavigationPolicy::_onDownloadStart(const std::string& url) {
  debugLog("📥 onDownloadStart: " + url);
  if (deps_.downloads._descargaDuplicada(url)) {
    debugLog("⏭️ Descarga duplicada ignorada (ya en curso)");
    return;
  }
  // The view has decided this is a file: it is fetched whatever the probe says.
  deps_.run(
      [](DownloadGate& downloads, std::string u) -> Task<void> {
        auto kind = co_await downloads._obtenerContentType(u);
        downloads._descargarArchivo(u, std::move(kind));
      }(deps_.downloads, url),
      "onDownloadStart");
}

}  // namespace orvia
