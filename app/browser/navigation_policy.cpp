#include "app/browser/navigation_policy.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/browser/url_classifiers.h"
#include "app/platform/url.h"
#include "app/platform/log.h"
#include "app/platform/text.h"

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

// The scheme before the first colon, lower-cased; empty when there is none.
std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  return asciiLower(std::string_view(url).substr(0, colon));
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

bool NavigationPolicy::isPlatformUrl(const std::string& url) const {
  const auto parts = parseUrlLenient(url);
  if (!parts) return false;
  const std::string scheme = asciiLower(parts->scheme);
  return (scheme == "https" || scheme == "http") && isPlatformHost(asciiLower(parts->host));
}

bool NavigationPolicy::isPlatformBlob(const std::string& url) const {
  // "blob:https://app.example/uuid": the origin of the page that made it.
  constexpr std::string_view kBlob = "blob:";
  return isPlatformUrl(url.substr(std::min(url.size(), kBlob.size())));
}

Task<NavigationDecision> NavigationPolicy::_shouldOverrideUrlLoading(NavigationRequest request) {
  const std::string url = request.url;
  debugLog("🔗 Navegando: " + url);
  // At the response the engine has already decided whether it can show the
  // answer; what it cannot show, the app fetches as a file.
  const bool showable = !request.response || request.response->showsAsPage();
  const auto allow = showable ? NavigationDecision::Allow : NavigationDecision::Download;

  if (url == "about:blank" || url.starts_with("about:srcdoc")) co_return allow;
  // A frame the app cannot prove to be the page itself (an ad, an embed)
  // opens a desktop app only when the user acted in it; otherwise nothing
  // happens, and there is nothing to load either.
  if (request.frame != FrameKind::Main && !isWebScheme(url)) {
    if (!request.userGesture) {
      debugLog("🚫 Enlace externo de un marco sin gesto del usuario ignorado: " + url);
      co_return NavigationDecision::Cancel;
    }
    co_await deps_.externalLinks._abrirLinkExterno(url);
    co_return NavigationDecision::Cancel;
  }
  if (request.frame == FrameKind::Sub) {
    // A hidden frame answering "attachment" over and over would stack save
    // dialogs: only the platform's own frames may start a file that way.
    if (allow == NavigationDecision::Download && !isPlatformUrl(url)) {
      debugLog("🚫 Archivo de un marco ajeno ignorado: " + url);
      co_return NavigationDecision::Cancel;
    }
    co_return allow;
  }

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

Task<NewWindowHandling> NavigationPolicy::_onCreateWindow(NewWindowRequest request) {
  const std::string url = std::move(request.url);
  debugLog("🪟 Nueva ventana/pestaña detectada: " + url + " (isDesktop=true)");
  // As browsers block pop-ups: a frame that is not the platform's (an ad,
  // an embed) opens nothing unless the user acted in it.
  const bool fromPlatform = isPlatformUrl(request.openerOrigin);
  if (!fromPlatform && !request.userGesture) {
    debugLog("🚫 Ventana sin gesto del usuario de un marco ajeno rechazada: " + url.substr(0, 120));
    co_return NewWindowHandling::Handled;
  }
  if (url.empty() || url == "about:blank" || url.starts_with("about:srcdoc")) co_return NewWindowHandling::NotHandled;
  // A tab shows the app's own pages. A script URL or a local file never
  // becomes one; a page a script made (data:, blob:) only when a platform
  // frame asks for it, and a blob: only when a platform page made it.
  const std::string scheme = schemeOf(url);
  if (scheme == "javascript" || scheme == "file" || ((scheme == "data" || scheme == "blob") && !fromPlatform) ||
      (scheme == "blob" && !isPlatformBlob(url))) {
    debugLog("🚫 Nueva ventana rechazada: " + url.substr(0, 120));
    co_return NewWindowHandling::Handled;
  }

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
