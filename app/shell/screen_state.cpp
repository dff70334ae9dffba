#include "app/shell/screen_state.h"

#include <algorithm>
#include <random>
#include <utility>

#include "app/browser/tab_view_setup.h"
#include "app/browser/url_classifiers.h"
#include "app/platform/log.h"

namespace orvia {
namespace {

constexpr Millis kPermissionsPeriod{5000};
constexpr Millis kErrorRetryPeriod{5000};
constexpr Millis kWatchdogPeriod{2000};
constexpr auto kStallLimit = std::chrono::seconds(20);

std::string trim(const std::string& text) {
  const auto* ws = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(ws);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(ws) - first + 1);
}

bool contains(const std::string& text, const char* fragment) {
  return text.find(fragment) != std::string::npos;
}

}  // namespace

std::shared_ptr<WebViewScreenState> WebViewScreenState::create(Dependencies deps) {
  return std::shared_ptr<WebViewScreenState>(new WebViewScreenState(std::move(deps)));
}

WebViewScreenState::WebViewScreenState(Dependencies deps)
    : _executor(deps.executor),
      _host(deps.host),
      _deployment(std::move(deps.deployment)),
      _services(deps.services),
      _versionGate(deps.versionGate),
      _baseUrl(_deployment.baseUrl),
      _allowedHosts(_deployment.allowedHosts),
      _paymentHostPattern(paymentHostPattern(_deployment.paymentDomains())),
      _tasks(deps.executor) {}

WebViewScreenState::~WebViewScreenState() {
  // A state dropped without dispose() must not leave timers that call into it.
  for (auto& tab : _tabs) {
    if (tab->retryTimer) tab->retryTimer->cancel();
  }
  if (_errorRetryTimer) _errorRetryTimer->cancel();
}

void WebViewScreenState::setState(const std::function<void()>& change) {
  change();
  if (_attached) _host.requestRebuild();
}

void WebViewScreenState::run(Task<void> operation, std::string name) {
  _tasks.spawn(std::move(operation), std::move(name));
}

std::shared_ptr<Timer> WebViewScreenState::startUnkeptTimer(
    Millis period, std::function<void(WebViewScreenState&)> tick) {
  return Timer::start(_executor, Timer::Kind::Periodic, period,
                      [weak = weak_from_this(), tick = std::move(tick)] {
                        if (auto self = weak.lock()) tick(*self);
                      });
}

void WebViewScreenState::initState() {
  _attached = true;
  _host.observeLifecycle([weak = weak_from_this()](AppLifecycleState state) {
    if (auto self = weak.lock()) self->didChangeAppLifecycleState(state);
  });
  run(_initFCM(), "_initFCM");
  run(_initDeviceId(), "_initDeviceId");
  run(_cargarVersionApp(), "_cargarVersionApp");
  run(_checkVersion(), "_checkVersion");
  run([](WebViewScreenState& self) -> Task<void> { co_await self._checkRequiredPermissions(); }(*this),
      "_checkRequiredPermissions");
  // Not kept: these two go on ticking after disposal and do nothing then.
  startUnkeptTimer(kPermissionsPeriod, [](WebViewScreenState& self) {
    self.run([](WebViewScreenState& s) -> Task<void> { co_await s._checkRequiredPermissions(); }(self),
             "_checkRequiredPermissions");
  });
  _errorRetryTimer = Timer::start(_executor, Timer::Kind::Periodic, kErrorRetryPeriod,
                                  [this] { _errorRetryTick(); });
  _watchdogTick();
  startUnkeptTimer(kWatchdogPeriod, [](WebViewScreenState& self) { self._watchdogTick(); });
}

void WebViewScreenState::dispose() {
  if (!_attached) return;
  _host.stopObservingLifecycle();
  for (auto& tab : _tabs) {
    if (tab->retryTimer) tab->retryTimer->cancel();
  }
  if (_errorRetryTimer) _errorRetryTimer->cancel();
  _attached = false;
}

void WebViewScreenState::didChangeAppLifecycleState(AppLifecycleState state) {
  _appInForeground = state == AppLifecycleState::resumed;
  // One sleep must not switch automatic recovery off for the rest of the
  // run: coming back to the foreground clears the mark again.
  if (state == AppLifecycleState::resumed) _wasPaused = false;
  if (state != AppLifecycleState::paused) return;
  _wasPaused = true;
  run(_guardarUrlActual(), "_guardarUrlActual");
  try {
    TabData& tab = _activeTab();
    if (tab.controller != nullptr) {
      run([](std::shared_ptr<BrowserViewController> c) -> Task<void> {
            (void)co_await c->pauseTimers();
          }(tab.controller),
          "pauseTimers");
    }
  } catch (...) {
    // No active tab yet: nothing to pause.
  }
}

TabData& WebViewScreenState::_activeTab() {
  for (auto& tab : _tabs) {
    if (tab->id == _activeTabId) return *tab;
  }
  throw StateError("No element");
}

std::shared_ptr<TabData> WebViewScreenState::activeTabPtr() {
  for (auto& tab : _tabs) {
    if (tab->id == _activeTabId) return tab;
  }
  throw StateError("No element");
}

// ---- Tabs -------------------------------------------------------------------

std::string WebViewScreenState::_genTabId() {
  ++_tabCounter;
  return "tab_" + std::to_string(_tabCounter);
}

void WebViewScreenState::_addNewTab(std::optional<std::string> url) {
  auto tab = std::make_shared<TabData>();
  tab->id = _genTabId();
  tab->url = url.value_or(_baseUrl);
  setState([&] {
    _tabs.push_back(tab);
    _activeTabId = tab->id;
  });
}

void WebViewScreenState::_switchTab(const std::string& id) {
  setState([&] { _activeTabId = id; });
}

void WebViewScreenState::_closeTab(const std::string& id) {
  if (_tabs.size() <= 1) return;
  const auto it = std::find_if(_tabs.begin(), _tabs.end(), [&](const auto& t) { return t->id == id; });
  if (it == _tabs.end()) return;
  const auto index = static_cast<std::size_t>(it - _tabs.begin());
  setState([&] {
    if (auto& timer = (*it)->retryTimer) timer->cancel();
    const bool wasActive = (*it)->id == _activeTabId;
    _views.erase(viewKey((*it)->id));
    _tabs.erase(it);
    if (wasActive) _activeTabId = _tabs[std::min(index, _tabs.size() - 1)]->id;
  });
}

Task<void> WebViewScreenState::_navigateForward() {
  const TabData& tab = _activeTab();
  const auto controller = tab.controller;
  if (controller == nullptr || !tab.canGoForward) co_return;
  (void)co_await controller->goForward();
}

Task<void> WebViewScreenState::_navigateBack() {
  const TabData& tab = _activeTab();
  const auto controller = tab.controller;
  if (controller == nullptr || !tab.canGoBack) co_return;
  (void)co_await controller->goBack();
}

Task<void> WebViewScreenState::_irInicio() {
  auto tab = activeTabPtr();
  if (tab->controller == nullptr) {
    _addNewTab();
    co_return;
  }
  setState([&] {
    tab->isLoading = true;
    tab->errorMessage.reset();
    tab->retryCount = 0;
  });
  const auto controller = tab->controller;
  (void)co_await controller->loadUrl(_baseUrl, {});
}

// ---- Start-up ---------------------------------------------------------------

Task<void> WebViewScreenState::_initFCM() { co_return; }

std::string WebViewScreenState::_generateRandomString() {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  std::string out;
  for (int i = 0; i < 8; ++i) out += kChars[pick(generator)];
  return out;
}

Task<void> WebViewScreenState::_initDeviceId() {
  if (_services.preferences == nullptr) throw std::runtime_error("preferences store unavailable");
  auto stored = std::move(co_await _services.preferences->getString("device_id")).valueOrThrow();
  std::string id;
  if (stored) {
    id = *stored;
  } else {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        _executor.wallNow().time_since_epoch())
                        .count();
    id = "vantix_" + std::to_string(ms) + "_" + _generateRandomString();
    std::move(co_await _services.preferences->setString("device_id", id)).valueOrThrow();
  }
  _deviceId = id;
  debugLog("📱 Device ID: " + id);
}

Task<void> WebViewScreenState::_cargarVersionApp() {
  try {
    if (_services.packageInfo == nullptr) throw std::runtime_error("package information unavailable");
    auto info = std::move(co_await _services.packageInfo->load()).valueOrThrow();
    const std::string version = trim(info.version);
    const std::string build = trim(info.buildNumber);
    const std::string text = build.empty() ? version : version + "+" + build;
    if (_attached) setState([&] { _appVersion = text; });
  } catch (const std::exception& e) {
    debugLog(std::string("No se pudo leer la versión: ") + e.what());
  }
}

Task<void> WebViewScreenState::_checkVersion() {
  const VersionCheckResult result = co_await _versionGate.check();
  if (result.hasUpdate && result.forceUpdate) {
    if (_attached) {
      co_await _versionGate.showUpdateDialog(result.latestVersion, result.message, result.downloadUrl);
      if (!_attached) co_return;
      _host.exitProcess(0);
    }
    co_return;
  }
  if (!_attached) co_return;
  setState([&] { _checkingVersion = false; });
  run(_crearPrimeraPestana(), "_crearPrimeraPestana");
}

Task<void> WebViewScreenState::_crearPrimeraPestana() {
  const std::string start = co_await _urlInicial();
  if (!_attached) co_return;
  auto tab = std::make_shared<TabData>();
  tab->id = _genTabId();
  tab->url = start;
  setState([&] {
    _tabs.push_back(tab);
    _activeTabId = tab->id;
  });
}

Task<std::string> WebViewScreenState::_urlInicial() {
  try {
    if (_services.preferences == nullptr) co_return _baseUrl;
    auto stored = std::move(co_await _services.preferences->getString("ultima_url")).valueOrThrow();
    const std::string url = trim(stored.value_or(""));
    if (url.empty() || url == "about:blank" || !url.starts_with("http") || contains(url, "login") ||
        contains(url, "valida.php") || contains(url, "logout") || contains(url, "md_autenticacion") ||
        _esUrlPago(url) || _esUrlLoginSocial(url)) {
      co_return _baseUrl;
    }
    co_return url;
  } catch (...) {
    co_return _baseUrl;
  }
}

Task<void> WebViewScreenState::_guardarUltimaUrl(std::string raw) {
  try {
    const std::string url = trim(raw);
    if (url.empty() || url == "about:blank" || !url.starts_with("http") || contains(url, "login") ||
        contains(url, "valida.php") || contains(url, "logout") || contains(url, "md_autenticacion") ||
        _esUrlPago(url) || contains(url, "payphone_respuesta.php") || _esUrlLoginSocial(url)) {
      co_return;
    }
    if (_services.preferences == nullptr) co_return;
    (void)co_await _services.preferences->setString("ultima_url", url);
  } catch (...) {
    // The previous last URL stays.
  }
}

Task<void> WebViewScreenState::_guardarUrlActual() {
  try {
    const auto controller = _activeTab().controller;
    if (controller == nullptr) co_return;
    const auto current = co_await controller->currentUrl();
    co_await _guardarUltimaUrl(current.value_or(""));
  } catch (...) {
  }
}

Task<bool> WebViewScreenState::_checkRequiredPermissions() {
  if (_attached) setState([] {});
  co_return true;
}

// ---- Recovery ---------------------------------------------------------------

bool WebViewScreenState::_urlValida(const std::string& url) {
  return !url.empty() && url != "about:blank" && !url.starts_with("about:");
}

void WebViewScreenState::_watchdogTick() {
  if (!_attached || _tabs.empty() || !_appInForeground || _wasPaused) return;
  std::shared_ptr<TabData> tab;
  try {
    tab = activeTabPtr();
  } catch (const StateError&) {
    return;
  }
  if (tab->errorMessage || !tab->isLoading || !tab->loadStartedAt) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(_executor.now() - *tab->loadStartedAt);
  if (elapsed >= kStallLimit) setState([&] { tab->errorMessage = kSinConexion; });
}

void WebViewScreenState::_errorRetryTick() {
  if (!_attached || !_appInForeground || _wasPaused) return;
  for (auto& tab : _tabs) {
    if (tab->errorMessage && tab->controller != nullptr) run(_recargarTab(tab), "_recargarTab");
  }
}

Task<void> WebViewScreenState::_reloadActiveTab() {
  auto tab = activeTabPtr();
  if (tab->controller == nullptr) co_return;
  if (tab->retryTimer) tab->retryTimer->cancel();
  setState([&] {
    tab->isLoading = true;
    tab->errorMessage.reset();
    tab->retryCount = 0;
  });
  co_await _recargarTab(tab);
}

Task<void> WebViewScreenState::_recargarTab(std::shared_ptr<TabData> tab) {
  const auto controller = tab->controller;
  if (controller == nullptr) co_return;
  bool failed = false;
  try {
    const std::string current = (co_await controller->currentUrl()).value_or("");
    const std::string target = _urlValida(tab->url) ? tab->url : _baseUrl;
    if (_urlValida(current)) {
      std::move(co_await controller->reload()).valueOrThrow();
    } else {
      debugLog("↪️ WebView en about:blank → loadUrl(" + target + ") [" + tab->id + "]");
      std::move(co_await controller->loadUrl(target, {})).valueOrThrow();
    }
  } catch (...) {
    failed = true;
  }
  if (failed) (void)co_await controller->loadUrl(_baseUrl, {});
}

bool WebViewScreenState::_esUrlPago(const std::string& url) const {
  return esUrlPago(_paymentHostPattern, url);
}

bool WebViewScreenState::_esUrlLoginSocial(const std::string& url) const {
  return esUrlLoginSocial(_deployment.socialLoginHosts, url);
}

// ---- Per-tab browser view ------------------------------------------------------

BrowserView* WebViewScreenState::_buildWebViewForTab(const std::shared_ptr<TabData>& tab) {
  const std::string key = viewKey(tab->id);
  if (auto it = _views.find(key); it != _views.end()) return it->second.get();
  if (_services.browserViews == nullptr) return nullptr;

  std::weak_ptr<WebViewScreenState> weak = weak_from_this();
  auto alive = [weak]() { return weak.lock(); };
  BrowserViewEvents events;
  events.onCreated = [alive, tab](std::shared_ptr<BrowserViewController> c) {
    if (auto self = alive()) self->_onViewCreated(tab, std::move(c));
  };
  events.onLoadStarted = [alive, tab](const std::string& url) {
    if (auto self = alive()) self->_onLoadStart(tab, url);
  };
  events.onLoadFinished = [alive, tab](BrowserViewController&, const std::optional<std::string>& url) {
    if (auto self = alive()) self->run(self->_onLoadStop(tab, url), "onLoadStop");
  };
  events.onLoadError = [alive, tab](const LoadError& error) {
    if (auto self = alive()) self->_onLoadError(tab, error);
  };
  events.onHistoryUpdated = [alive, tab](BrowserViewController&, const std::string&, bool) {
    if (auto self = alive()) self->run(self->_onHistoryUpdated(tab), "onUpdateVisitedHistory");
  };
  events.beforeNavigation = [alive](NavigationRequest request) -> Task<NavigationDecision> {
    auto self = alive();
    if (!self) co_return NavigationDecision::Allow;
    co_return co_await self->_shouldOverrideUrlLoading(std::move(request));
  };
  events.onNewWindow = [alive](std::string url) -> Task<NewWindowHandling> {
    auto self = alive();
    if (!self) co_return NewWindowHandling::Handled;
    co_return co_await self->_onCreateWindow(std::move(url));
  };
  events.onDownloadStarted = [alive](const std::string& url) {
    if (auto self = alive()) self->_onDownloadStart(url);
  };
  // Camera, microphone, location and the rest are granted without a prompt.
  events.onPermissionRequest = [](PermissionRequest) -> Task<bool> { co_return true; };

  auto view = _services.browserViews->create(tabViewConfig(_deployment.paymentDomains()), tab->url,
                                             std::move(events));
  BrowserView* raw = view.get();
  _views.emplace(key, std::move(view));
  return raw;
}

void WebViewScreenState::_onViewCreated(const std::shared_ptr<TabData>& tab,
                                        std::shared_ptr<BrowserViewController> controller) {
  tab->controller = std::move(controller);
  setState([&] { tab->isLoading = false; });
}

void WebViewScreenState::_onLoadStart(const std::shared_ptr<TabData>& tab, const std::string& url) {
  debugLog("📄 Cargando [" + tab->id + "]: " + url);
  std::string lower = url;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (contains(lower, "logout") || contains(lower, "md_autenticacion") || contains(lower, "valida.php") ||
      contains(lower, "/login")) {
    debugLog("RIDIROZI -> stop por login/logout");
    run([](MethodChannel* channel) -> Task<void> {
          // No native side on the desktop: the call fails and is only logged.
          if (channel == nullptr) {
            debugLog("RIDIROZI stop: MissingPluginException(No implementation found for method gpsParar on "
                     "channel app.orviaaula.apps/nativo)");
            co_return;
          }
          auto result = co_await channel->invoke("gpsParar", "null");
          if (!result) debugLog("RIDIROZI stop: " + result.error());
        }(_services.nativeChannel),
        "gpsParar");
  }
  setState([&] {
    tab->isLoading = true;
    tab->loadStartedAt = _executor.now();
  });
}

Task<void> WebViewScreenState::_onLoadStop(std::shared_ptr<TabData> tab, std::optional<std::string> url) {
  debugLog("✅ Cargado [" + tab->id + "]: " + url.value_or(""));
  const auto controller = tab->controller;
  bool back = false;
  bool forward = false;
  std::string title = "ORVIA";
  if (controller != nullptr) {
    try {
      back = co_await controller->canGoBack();
      forward = co_await controller->canGoForward();
    } catch (...) {
    }
    try {
      auto result = co_await controller->runScript("document.title");
      if (result && result.value().kind == ScriptValue::Kind::Text && !result.value().text.empty())
        title = result.value().text;
    } catch (...) {
    }
  }
  if (_attached) {
    setState([&] {
      tab->isLoading = false;
      tab->errorMessage.reset();
      tab->retryCount = 0;
      tab->loadStartedAt.reset();
      const std::string text = url.value_or("");
      if (_urlValida(text)) {
        tab->url = text;
        run(_guardarUltimaUrl(text), "_guardarUltimaUrl");
      }
      tab->canGoBack = back;
      tab->canGoForward = forward;
      tab->title = title;
    });
  }
}

void WebViewScreenState::_onLoadError(const std::shared_ptr<TabData>& tab, const LoadError& error) {
  if (error.frame == FrameKind::Sub) {
    debugLog("❌ Error recurso (ignorado): " + error.description);
    return;
  }
  debugLog("❌ Error [" + tab->id + "]: " + error.description);
  if (!_attached) return;
  if (tab->retryCount > 5) {
    setState([&] {
      tab->errorMessage = kSinConexion;
      tab->isLoading = false;
    });
    return;
  }
  ++tab->retryCount;
  if (tab->retryTimer) tab->retryTimer->cancel();
  std::weak_ptr<WebViewScreenState> weak = weak_from_this();
  tab->retryTimer = Timer::start(_executor, Timer::Kind::OneShot, Millis(1500), [weak, tab] {
    auto self = weak.lock();
    if (self && self->_attached) self->run(self->_recargarTab(tab), "_recargarTab");
  });
}

Task<void> WebViewScreenState::_onHistoryUpdated(std::shared_ptr<TabData> tab) {
  const auto controller = tab->controller;
  if (controller == nullptr) co_return;
  const bool back = co_await controller->canGoBack();
  const bool forward = co_await controller->canGoForward();
  if (_attached) {
    setState([&] {
      tab->canGoBack = back;
      tab->canGoForward = forward;
    });
  }
}

// Until the full navigation policy is in, every view loads what it is asked
// to, and pages that want a new window get a tab.
Task<NavigationDecision> WebViewScreenState::_shouldOverrideUrlLoading(NavigationRequest request) {
  debugLog("🔗 Navegando: " + request.url);
  co_return NavigationDecision::Allow;
}

Task<NewWindowHandling> WebViewScreenState::_onCreateWindow(std::string url) {
  debugLog("🪟 Nueva ventana/pestaña detectada: " + url + " (isDesktop=true)");
  if (url.empty() || url == "about:blank" || url.starts_with("about:srcdoc")) co_return NewWindowHandling::NotHandled;
  if (_attached) _addNewTab(url);
  co_return NewWindowHandling::Handled;
}

void WebViewScreenState::_onDownloadStart(const std::string& url) { debugLog("📥 onDownloadStart: " + url); }

}  // namespace orvia
