#include "app/page_requests/push_token.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/browser/url_classifiers.h"
#include "app/platform/url.h"
#include "app/platform/log.h"

namespace orvia {
namespace {

constexpr Millis kTokenWait{500};
constexpr int kTokenWaits = 20;
// Not limited by the platform's documents; a registration that hangs must
// not hold the page's fix back forever.
constexpr Millis kRegistrationLimit{30'000};

#if defined(_WIN32)
constexpr const char* kPlataforma = "app_windows";
constexpr const char* kSistema = "Windows";
#else
constexpr const char* kPlataforma = "app_linux";
constexpr const char* kSistema = "Linux";
#endif
constexpr const char* kNavegador = "VantixApp";

bool empty(const std::optional<std::string>& value) { return !value || value->empty(); }

// A script string literal of any text: JSON with every non-ASCII character
// escaped, and bytes that are not UTF-8 replaced.
std::string literal(const std::string& value) {
  return nlohmann::json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

const char* const kTokenScriptBody = R"JS(
  function fill(el, value) {
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
  var fields = [['token_push', token], ['device_id', deviceId], ['fcm_token', token]];
  (function () {
    fields.forEach(function (f) {
      var el = document.getElementById(f[0]);
      if (el) fill(el, f[1]);
    });
    fields.forEach(function (f) {
      var el = document.querySelector('input[name="' + f[0] + '"]');
      if (el) fill(el, f[1]);
    });
  })();
  var ua = navigator.userAgent || '';
  var platform = 'app_ios', system = '', browser = '';
  if (/iPad|iPhone|iPod/i.test(ua)) { platform = 'app_ios'; system = 'iOS'; browser = 'WKWebView'; }
  else if (/Android/i.test(ua)) { platform = 'app_android'; system = 'Android'; browser = 'WebView'; }
  else if (/Windows/i.test(ua)) { platform = 'desktop'; system = 'Windows'; }
  else if (/Mac/i.test(ua)) { platform = 'laptop'; system = 'macOS'; }
  else if (/Linux/i.test(ua)) { platform = 'desktop'; system = 'Linux'; }
  var body = 'token_push=' + encodeURIComponent(token) + '&device_id=' + encodeURIComponent(deviceId) +
      '&plataforma=' + encodeURIComponent(platform) + '&so=' + encodeURIComponent(system) +
      '&navegador=' + encodeURIComponent(browser);
  try {
    fetch('../md_notificaciones/registrar_token_web.php', {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: body
    }).catch(function () {});
  } catch (e) {}
})();
)JS";

}  // namespace

const char* const kFixIosTextInputScript = R"JS((function () {
  if (window.__iosTextInputFix) return;
  window.__iosTextInputFix = true;
  var style = document.createElement('style');
  style.textContent = '.swal2-container { z-index: 99999 !important; }' +
      ' .swal2-shown { overflow: visible !important; }' +
      ' .swal2-height-auto { height: auto !important; }' +
      ' .swal2-popup { z-index: 100000 !important; }';
  document.head.appendChild(style);
  var touch = function () {};
  document.addEventListener('touchstart', touch, { passive: true });
  var frames = function () {
    var list = document.getElementsByTagName('iframe');
    for (var i = 0; i < list.length; i++) {
      try {
        var doc = list[i].contentDocument;
        if (doc) doc.addEventListener('touchstart', touch, { passive: true });
      } catch (e) {}
    }
  };
  frames();
  new MutationObserver(frames).observe(document.body, { childList: true, subtree: true });
})();
)JS";

std::string tokenScript(const std::string& token, const std::string& deviceId, const std::string& origin) {
  // The page may have gone elsewhere since the app looked at it: the script
  // checks for itself where it runs. `location` cannot be redefined by a page.
  return "(function () {\n  if (location.origin !== " + literal(origin) + ") return;\n  var token = " + literal(token) +
         ";\n  var deviceId = " + literal(deviceId) + ";" + kTokenScriptBody;
}

std::optional<std::string> tokenOrigin(const std::optional<std::string>& pageUrl, const std::string& baseUrl,
                                       const std::function<bool(const std::string&)>& isPlatformHost) {
  if (!pageUrl || !isPlatformHost) return std::nullopt;
  const auto parts = parseUrlLenient(*pageUrl);
  if (!parts || !parts->authority || parts->host.empty() || !isPlatformHost(parts->host)) return std::nullopt;
  // A token sent in the clear can be read and replayed by anyone on the way.
  if (!trustedPlatformScheme(parts->scheme, baseUrl)) return std::nullopt;
  const std::string scheme = asciiLower(parts->scheme);
  std::string origin = scheme + "://" + parts->host;
  const bool defaultPort = (scheme == "http" && parts->port == "80") || (scheme == "https" && parts->port == "443");
  if (!parts->port.empty() && !defaultPort) {
    // As a browser writes the port in `location.origin`: no leading zeros.
    const auto digits = parts->port.find_first_not_of('0');
    const std::string port = digits == std::string::npos ? "0" : parts->port.substr(digits);
    if (port.size() > 5 || std::stoi(port) > 65535) return std::nullopt;
    origin += ":" + port;
  }
  return origin;
}

Task<void> PushToken::_inyectarTokenEnFormulario(std::shared_ptr<BrowserViewController> controller) {
  if (empty(deps_.fcmToken())) {
    Result<std::string> fresh = Error{"no hay mensajería push en este sistema"};
    if (deps_.push != nullptr) fresh = co_await deps_.push->getToken();
    if (!fresh) {
      debugLog("⚠️ Error obteniendo token fresco: " + fresh.error());
    } else if (!fresh.value().empty() && deps_.setFcmToken) {
      deps_.setFcmToken(fresh.value());
    }
  }
  for (int waits = 0; empty(deps_.fcmToken()) && waits < kTokenWaits; ++waits) co_await SleepFor{kTokenWait};

  const auto token = deps_.fcmToken();
  const auto deviceId = deps_.deviceId();
  if (empty(token) || empty(deviceId)) {
    // The token itself never goes to the log, only whether there is one.
    debugLog("⚠️ No se pudo inyectar token: _fcmToken=" +
             (token ? "(" + std::to_string(token->size()) + " caracteres)" : std::string("null")) +
             ", _deviceId=" + (deviceId ? shownDeviceId(*deviceId) : std::string("null")));
    co_return;
  }
  // A page of another site (a payment gateway, a meeting), a page without a
  // host (data:, about:blank, blob:) or one in the clear gets neither the
  // token nor a registration in its name. The page is read once: the app
  // registers with the origin it checked, not with wherever the tab is later.
  const auto page = co_await controller->currentUrl();
  const auto origin = tokenOrigin(page, deps_.baseUrl, deps_.isPlatformHost);
  if (!origin) {
    const auto pageParts = page ? parseUrlLenient(*page) : std::nullopt;
    if (pageParts && !pageParts->host.empty() && deps_.isPlatformHost && deps_.isPlatformHost(pageParts->host)) {
      debugLog("⚠️ Token no inyectado: la página no usa https (" + pageParts->host + ")");
    } else {
      const std::string where = !pageParts                ? std::string("?")
                                : pageParts->host.empty() ? pageParts->scheme + ":"
                                                          : pageParts->host;
      debugLog("⚠️ Token no inyectado: la página no es de la plataforma (" + where + ")");
    }
    co_return;
  }
  const auto injected = co_await controller->runScript(tokenScript(*token, *deviceId, *origin));
  if (!injected) {
    debugLog("⚠️ Error inyectando token: " + injected.error());
    co_return;
  }
  debugLog("✅ Token inyectado correctamente");
  co_await registerDirectly(*origin, *token, *deviceId);
}

Task<void> PushToken::registerDirectly(std::string origin, std::string token, std::string deviceId) {
  std::string failure;
  try {
    if (deps_.http == nullptr) throw std::runtime_error("no hay cliente HTTP");
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = origin + kRegistroTokenPath;
    request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    request.body = "token_push=" + formEncode(token) + "&device_id=" + formEncode(deviceId) +
                   "&plataforma=" + formEncode(kPlataforma) + "&so=" + formEncode(kSistema) +
                   "&navegador=" + formEncode(kNavegador);
    request.totalTimeout = kRegistrationLimit;
    // The token goes to the origin that was checked and nowhere else: a
    // redirect is the answer, not a second destination.
    request.redirects = HttpRequest::Redirects::Return;
    // The answer is not read.
    (void)(co_await deps_.http->send(std::move(request), [](const HttpResponse&, std::string_view) {
      return false;
    })).valueOrThrow();
    debugLog("✅ Token registrado via Kovel HTTP");
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  debugLog("⚠️ Error registro token desde Kovel: " + failure);
}

Task<void> PushToken::_fixIosTextInput(std::shared_ptr<BrowserViewController> controller) {
  const auto fixed = co_await controller->runScript(kFixIosTextInputScript);
  if (!fixed) debugLog("⚠️ Error en fix iOS text input: " + fixed.error());
}

Task<void> PushToken::afterLoad(std::shared_ptr<BrowserViewController> controller) {
  co_await _inyectarTokenEnFormulario(controller);
  co_await _fixIosTextInput(controller);
}

}  // namespace orvia
