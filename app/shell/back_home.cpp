#include "app/shell/back_home.h"

#include <charconv>
#include <exception>
#include <memory>
#include <utility>

#include "app/browser/navigation_policy.h"
#include "app/platform/url.h"
#include "app/platform/log.h"
#include "app/platform/text.h"

namespace orvia {
namespace {

// Works through the page's dialog kinds in a fixed order. An element counts
// as shown unless its own inline style hides it: the page's style sheets are
// not consulted, so an overlay hidden only by a style sheet is "closed" once,
// inline, before the next press walks the history.
constexpr const char* kModalClosingScript = R"JS((function () {
  var closed = false;
  function shown(el) { return el.style.display !== 'none'; }
  function each(list, fn) { Array.prototype.forEach.call(list, fn); }

  if (document.querySelectorAll('.iziToast,.iziModal,.iziModal-isOpen,.iziModal-isAttached').length > 0) {
    try {
      if (window.iziModal && typeof window.iziModal.hide === 'function') window.iziModal.hide();
    } catch (e) {}
    each(document.querySelectorAll('.iziModal-isOpen .iziModal-close'), function (button) {
      button.click();
      closed = true;
    });
  }

  var swal = document.querySelector('.swal2-container');
  if (swal && shown(swal)) {
    try {
      window.Swal.close();
      closed = true;
    } catch (e) {}
    var swalButton = swal.querySelector('.swal2-close,.swal2-cancel,.swal2-confirm');
    if (swalButton) {
      swalButton.click();
      closed = true;
    }
  }

  // A page that merely loads FancyBox has nothing open: only a box that is
  // there counts, or back would never leave such a page.
  try {
    var fancybox = window.jQuery && window.jQuery.fancybox;
    if (fancybox) {
      var boxOpen = (typeof fancybox.getInstance === 'function' && !!fancybox.getInstance()) ||
          document.querySelector('.fancybox-container,.fancybox-wrap,.fancybox__container,#fancybox-wrap') !== null;
      fancybox.close(true);
      if (boxOpen) closed = true;
    }
  } catch (e) {}

  var modals = document.querySelectorAll('.modal.show,.modal.fade.show');
  if (modals.length > 0) {
    closed = true;
    var jq = window.jQuery;
    if (jq && jq.fn && typeof jq.fn.modal === 'function') {
      each(modals, function (modal) { jq(modal).modal('hide'); });
    } else {
      each(modals, function (modal) {
        modal.style.display = 'none';
        modal.classList.remove('show', 'in');
        document.body.classList.remove('modal-open');
        var backdrop = document.querySelector('.modal-backdrop');
        if (backdrop) backdrop.remove();
      });
    }
  }

  each(document.querySelectorAll('.overlay,.modal-backdrop,.lightbox-backdrop,.fancybox-overlay,.mfp-bg,.mfp-wrap'),
       function (el) {
         if (shown(el)) {
           el.style.display = 'none';
           closed = true;
         }
       });

  if (!closed) {
    var escape = new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', keyCode: 27, which: 27,
                                               bubbles: true, cancelable: true});
    if (escape.keyCode !== 27) {
      Object.defineProperty(escape, 'keyCode', {value: 27});
      Object.defineProperty(escape, 'which', {value: 27});
    }
    document.dispatchEvent(escape);
  }
  return closed;
})())JS";

// The port the authority names, if any; none for "host" and "host:".
std::optional<int> explicitPort(const std::string& authority) {
  std::string_view hostPort = authority;
  if (const auto at = hostPort.rfind('@'); at != std::string_view::npos) hostPort.remove_prefix(at + 1);
  std::size_t colon = std::string_view::npos;
  if (hostPort.starts_with('[')) {
    const auto close = hostPort.find(']');
    if (close != std::string_view::npos && close + 1 < hostPort.size() && hostPort[close + 1] == ':') colon = close + 1;
  } else {
    colon = hostPort.find(':');
  }
  if (colon == std::string_view::npos || colon + 1 == hostPort.size()) return std::nullopt;
  const std::string_view digits = hostPort.substr(colon + 1);
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port > 65535) return -1;
  return port;
}

std::optional<int> defaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

}  // namespace

const std::string& BackHome::modalClosingScript() {
  static const std::string script = kModalClosingScript;
  return script;
}

std::string BackHome::homeTarget(const std::string& shownUrl) const {
  const std::string& base = deps_.screen.baseUrl();
  const auto url = parseUrlLenient(shownUrl);
  if (!url || url->scheme.empty() || url->host.empty() || !url->authority) return base;
  // Only the platform has a dashboard: a payment gateway or a Google page
  // would answer that path with an error page.
  if (!deps_.policy.isPlatformHost(url->host)) return base;
  const std::string scheme = asciiLower(url->scheme);
  std::string target = scheme + "://" + url->host;
  if (const auto port = explicitPort(*url->authority)) {
    if (*port < 0) return base;
    if (*port != defaultPort(scheme)) target += ":" + std::to_string(*port);
  }
  return target + kDashboardPath;
}

Task<void> BackHome::_navigateBack() {
  ScreenContext& screen = deps_.screen;
  // The history step below belongs to the tab shown at the press, even if
  // another one is shown by the time the page has answered.
  const auto tab = screen.tabList().active();
  if (tab == nullptr) co_return;
  if (co_await _cerrarModalWeb()) co_return;
  if (!screen.attached()) co_return;
  if (const auto controller = tab->controller; controller != nullptr && tab->canGoBack) {
    try {
      const Status done = co_await controller->goBack();
      if (!done) debugLog("❌ Error al volver [" + tab->id + "]: " + done.error());
    } catch (const std::exception& e) {
      debugLog("❌ Error al volver [" + tab->id + "]: " + e.what());
    }
    co_return;
  }
  (void)co_await _salirDeLoginSocial();
}

Task<bool> BackHome::_cerrarModalWeb() {
  const auto tab = deps_.screen.tabList().active();
  if (tab == nullptr || tab->controller == nullptr) co_return false;
  const auto controller = tab->controller;
  try {
    const auto result = co_await controller->runScript(modalClosingScript());
    if (!result) co_return false;
    const ScriptValue& value = result.value();
    switch (value.kind) {
      case ScriptValue::Kind::None:
        co_return false;
      case ScriptValue::Kind::Boolean:
        co_return value.boolean;
      case ScriptValue::Kind::Text:
      case ScriptValue::Kind::Other:
        co_return asciiLower(value.text).find("true") != std::string::npos;
    }
  } catch (...) {
    logCaught("Closing the page's modal");
  }
  co_return false;
}

Task<bool> BackHome::_salirDeLoginSocial() {
  ScreenContext& screen = deps_.screen;
  const auto tab = screen.tabList().active();
  if (tab == nullptr || tab->controller == nullptr) co_return false;
  const auto controller = tab->controller;
  try {
    const std::string url = (co_await controller->currentUrl()).value_or("");
    if (!deps_.policy._esUrlLoginSocial(url)) co_return false;
    if (!screen.attached()) co_return false;
    debugLog("↩️ Atrapado en login social (" + url + ") -> " + screen.baseUrl());
    screen.setState([&] {
      tab->isLoading = true;
      tab->errorMessage.reset();
    });
    co_return static_cast<bool>(co_await controller->loadUrl(screen.baseUrl(), {}));
  } catch (...) {
    logCaught("Leaving the social sign-in page");
  }
  co_return false;
}

Task<void> BackHome::_irInicio() {
  ScreenContext& screen = deps_.screen;
  const auto tab = screen.tabList().active();
  if (tab == nullptr) co_return;
  std::string target = screen.baseUrl();
  try {
    std::string shown = tab->url;
    if (const auto controller = tab->controller) {
      if (auto current = co_await controller->currentUrl()) shown = std::move(*current);
    }
    target = homeTarget(shown);
  } catch (...) {
    target = screen.baseUrl();
  }
  if (!screen.attached()) co_return;
  const auto controller = tab->controller;
  if (controller == nullptr) {
    if (deps_.addNewTab) deps_.addNewTab(target);
    co_return;
  }
  screen.setState([&] {
    tab->isLoading = true;
    tab->errorMessage.reset();
    tab->retryCount = 0;
  });
  try {
    const Status done = co_await controller->loadUrl(target, {});
    if (!done) debugLog("❌ Error al ir al inicio [" + tab->id + "]: " + done.error());
  } catch (const std::exception& e) {
    debugLog("❌ Error al ir al inicio [" + tab->id + "]: " + e.what());
  }
}

}  // namespace orvia
