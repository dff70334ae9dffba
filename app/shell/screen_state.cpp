/*
 * Joins the parts of the screen with callbacks and holds what they share: the tab list, the
 * attached flag and the foreground and paused flags. create() builds and wires the state,
 * initState() attaches it and starts the start-up operations and timers, and dispose() stops the
 * timers and detaches it. Parts change shared data inside setState, which asks the host for a
 * rebuild, and hand coroutines to run, whose task scope owns them. Work that comes back after a
 * wait has to look at the attached flag again, because the screen may have gone meanwhile.
 */
#include "app/shell/screen_state.h"

#include <filesystem>
#include <utility>

#include "app/browser/external_links.h"
#include "app/browser/navigation_policy.h"
#include "app/browser/permission_gate.h"
#include "app/browser/tab_view_setup.h"
#include "app/downloads/downloads.h"
#include "app/page_requests/page_file_actions.h"
#include "app/page_requests/push_token.h"
#include "app/page_requests/script_bridge.h"
#include "app/platform/download_gate.h"
#include "app/platform/log.h"
#include "app/platform/text.h"
#include "app/shell/back_home.h"
#include "app/shell/page_notifications.h"
#include "app/shell/recovery.h"
#include "app/shell/startup.h"
#include "app/shell/tab_view_wiring.h"
#include "app/update/version_check.h"

namespace orvia {
namespace {

// Each tick ends in a setState, so an attached screen is also asked to rebuild at least once in
// this period.
constexpr Millis kPermissionsPeriod{5000};

}  // namespace

// Wiring is a second step because weak_from_this() is empty until a shared_ptr owns the object.
// Done in the constructor, it would give the callbacks weak pointers that never lock, and they
// would silently do nothing.
std::shared_ptr<WebViewScreenState> WebViewScreenState::create(Dependencies deps) {
  auto state = std::shared_ptr<WebViewScreenState>(new WebViewScreenState(std::move(deps)));
  state->wire();
  return state;
}

// _baseUrl is read from the member, since deps.deployment has been moved from by then. This relies
// on _deployment being declared before _baseUrl in the class.
WebViewScreenState::WebViewScreenState(Dependencies deps)
    : _executor(deps.executor),
      _host(deps.host),
      _deployment(std::move(deps.deployment)),
      _services(deps.services),
      _versionGate(deps.versionGate),
      _downloads(deps.downloads),
      _recoveryTimings(deps.recoveryTimings),
      _baseUrl(_deployment.baseUrl),
      _tasks(deps.executor) {}

// The order matters where a part takes a reference to another: the policy needs the downloads and
// external links, and start-up, back-home and the views need the policy. Lambdas that capture this
// look their part up only when called, so they may name one that is built later.
void WebViewScreenState::wire() {
  const Deployment& d = _deployment;
  // A shared pointer in these callbacks would make the state own itself through its parts, and it
  // would never be destroyed.
  std::weak_ptr<WebViewScreenState> weak = weak_from_this();
  auto isAttached = [weak] {
    const auto self = weak.lock();
    return self && self->_attached;
  };
  // From here on _downloads is set in both cases. _ownDownloads stays null when a gate was passed
  // in, which is how the end of this method tells the two apart.
  if (_downloads == nullptr) {
    _ownDownloads = std::make_unique<Downloads>(
        _executor, _services,
        Downloads::ScreenHooks{isAttached,
                               [weak] {
                                 if (const auto self = weak.lock())
                                   self->run(self->_recovery->_reloadActiveTab(), "_reloadActiveTab");
                               },
                               [weak]() -> Result<bool> {
                                 const auto self = weak.lock();
                                 // Three answers are possible: an error when the state or the
                                 // active tab is gone, false when the tab has no controller yet,
                                 // and true when it has one.
                                 const auto tab = self ? self->_tabs.active() : nullptr;
                                 if (tab == nullptr) return Error{"Bad state: No element"};
                                 return tab->controller != nullptr;
                               }});
    _downloads = _ownDownloads.get();
  }
  _externalLinks = std::make_unique<ExternalLinks>(ExternalLinks::Dependencies{
      {d.allowedHosts, d.meetingHost, d.zoomWebDomains, d.jitsiDomain, d.eightByEightDomain},
      _services.urlLauncher,
      _services.snacks,
      isAttached});
  _policy = std::make_unique<NavigationPolicy>(
      NavigationPolicy::Dependencies{_baseUrl, d.allowedHosts, d.socialLoginHosts, *_downloads, *_externalLinks,
                                     [weak](std::string url) {
                                       // A link can ask for a new tab after disposal while
                                       // something still holds the state, so a successful lock is
                                       // not enough and the attached flag is checked too.
                                       const auto self = weak.lock();
                                       if (self && self->_attached) self->_addNewTab(std::move(url));
                                     },
                                     [weak](Task<void> task, std::string name) {
                                       if (const auto self = weak.lock()) self->run(std::move(task), std::move(name));
                                     }});
  _startUp = std::make_unique<StartUp>(StartUp::Dependencies{*this, _host, _services, _versionGate, *_policy});
  _recovery = std::make_unique<Recovery>(*this, _recoveryTimings.stallLimit);
  _backHome = std::make_unique<BackHome>(BackHome::Dependencies{*this, *_policy, [weak](std::string url) {
                                                                  if (const auto self = weak.lock())
                                                                    self->_addNewTab(std::move(url));
                                                                }});
  _pageFiles = std::make_unique<PageFileActions>(
      _executor, _services,
      PageFileActions::ScreenHooks{isAttached,
                                   [weak]() -> std::shared_ptr<BrowserViewController> {
                                     const auto self = weak.lock();
                                     const auto tab = self ? self->_tabs.active() : nullptr;
                                     return tab ? tab->controller : nullptr;
                                   },
                                   [weak]() -> Result<bool> {
                                     const auto self = weak.lock();
                                     const auto tab = self ? self->_tabs.active() : nullptr;
                                     if (tab == nullptr) return Error{"Bad state: No element"};
                                     return tab->controller != nullptr;
                                   },
                                   [weak]() -> std::optional<ShareOrigin> {
                                     const auto self = weak.lock();
                                     return self ? self->_host.screenBox() : std::nullopt;
                                   }},
      PageFileActions::Limits{d.maxPageFileBytes});
  // Copied into the bridge, the push token and the notifications, so all of them judge a host by
  // the same policy.
  auto isPlatformHost = [this](const std::string& host) { return _policy->isPlatformHost(host); };
  _bridge = std::make_unique<ScriptBridge>(ScriptBridge::Dependencies{
      isPlatformHost, _services.nativeChannel,
      [this](PageFileAction action, std::string url, std::optional<std::string> name, const void* tab) {
        _pageFiles->start(action, std::move(url), std::move(name), tab);
      },
      _baseUrl});
  _pushToken = std::make_unique<PushToken>(PushToken::Dependencies{
      [this] { return _startUp->fcmToken(); }, [this](std::string token) { _startUp->setFcmToken(std::move(token)); },
      [this] { return _startUp->deviceId(); }, _services.push, _services.http, _baseUrl, isPlatformHost});
  // The meeting host is lowered once, here, and compared exactly, so a host has to arrive in lower
  // case to match it. Without the empty check, a deployment with no meeting host would accept an
  // empty host, as "" equals "".
  _permissions = std::make_unique<PermissionGate>(
      PermissionGate::Dependencies{[this, meeting = asciiLower(d.meetingHost)](const std::string& host) {
                                     return _policy->isPlatformHost(host) || (!meeting.empty() && host == meeting);
                                   },
                                   _services.permissionPrompt});
  _notifications = std::make_unique<PageNotifications>(PageNotifications::Dependencies{
      *this, _services.notifier, isPlatformHost, [this](const std::string& id) { _switchTab(id); },
      [this] { _host.bringToFront(); }});
  // Built last because its callbacks lead into start-up, recovery, the bridge, the push token, the
  // permission gate and the notifications.
  _views = std::make_unique<TabViewWiring>(TabViewWiring::Dependencies{
      *this, _services.browserViews, _services.nativeChannel, *_policy, tabViewConfig(_policy->paymentDomains()),
      [this](std::string url) { return _startUp->_guardarUltimaUrl(std::move(url)); },
      [this](std::shared_ptr<TabData> tab) { return _recovery->_recargarTab(std::move(tab)); },
      [this](BrowserViewController& view) { _bridge->registerHandlers(view); }, nullptr, nullptr,
      [this](std::shared_ptr<BrowserViewController> view) { return _pushToken->afterLoad(std::move(view)); },
      [this](PermissionRequest request) -> Task<bool> {
        // Notifications are the platform's alone: any other page is refused
        // without a question.
        if (request.resources.size() == 1 && request.resources.front() == "notifications") {
          // Reached only when notifications are the sole resource. A request that names them with
          // a second resource has size 2 and goes to the permission gate instead.
          co_return _notifications->mayNotify(request.origin);
        }
        co_return co_await _permissions->decide(std::move(request));
      },
      [this](const std::shared_ptr<TabData>& tab, PageNotification notification) {
        _notifications->raised(tab, std::move(notification));
      },
      [this](const std::string& tabId, std::uint64_t id) { _notifications->closedByPage(tabId, id); }});
  // These handlers are set only when the state owns its downloads. The bare pointer they capture
  // stays valid for as long as _views exists, because _ownDownloads is declared earlier and
  // therefore destroyed later.
  if (Downloads* downloads = _ownDownloads.get()) {
    _views->setPageMadeFiles(
        [downloads](const PageMadeFile& file) -> std::optional<std::string> {
          // A data: URL can be the whole file: only its start is logged.
          debugLog("📥 Descarga de la página: " + file.url.substr(0, 64));
          auto path = downloads->temporaryPathFor(file.suggestedName, file.mimeType);
          // The cause is reported here, since the empty answer carries no reason with it.
          if (!path) {
            downloads->reportDownloadError(path.error());
            return std::nullopt;
          }
          return path.value().string();
        },
        [downloads](const std::string& path, const std::optional<std::string>& error) {
          // An error means the file at this path is incomplete: it is removed first, then
          // reported. Only a file without an error is offered to the user.
          if (error) {
            downloads->discardTemporaryPath(path);  // never offered half made
            downloads->reportDownloadError(*error);
            return;
          }
          downloads->ofrecerArchivo(path);
        });
  }
}

WebViewScreenState::~WebViewScreenState() {
  // A state dropped without dispose() must not leave timers that call into it.
  for (const auto& tab : _tabs.tabs()) {
    if (tab->retryTimer) tab->retryTimer->cancel();
  }
  // This callback holds a bare this, unlike those of the unkept timers, so it has to stop before
  // the members it uses are destroyed.
  if (_errorRetryTimer) _errorRetryTimer->cancel();
  // Done in the destructor body, while the parts that suspended operations refer to still exist.
  _tasks.cancelAll();
}

// The change runs at once, even on a detached screen; only the rebuild request is skipped then.
// Callers may therefore capture locals by reference, and a rebuild sees the new values.
void WebViewScreenState::setState(const std::function<void()>& change) {
  change();
  if (_attached) _host.requestRebuild();
}

// The scope takes ownership and the caller does not wait, so an operation can still be suspended
// when the call returns.
void WebViewScreenState::run(Task<void> operation, std::string name) {
  _tasks.spawn(std::move(operation), std::move(name));
}

std::shared_ptr<Timer> WebViewScreenState::startUnkeptTimer(Millis period,
                                                            std::function<void(WebViewScreenState&)> tick) {
  // The timer outlives the state; after disposal it must not touch it.
  return Timer::start(_executor, Timer::Kind::Periodic, period, [weak = weak_from_this(), tick = std::move(tick)] {
    // The locked pointer also keeps the state alive until the tick has finished.
    const auto self = weak.lock();
    if (self && self->_attached) tick(*self);
  });
}

void WebViewScreenState::initState() {
  // Set before anything starts: the start-up steps test this flag, and on a detached screen the
  // version check would end without opening a tab.
  _attached = true;
  _host.observeLifecycle([weak = weak_from_this()](AppLifecycleState state) {
    if (auto self = weak.lock()) self->didChangeAppLifecycleState(state);
  });
  run(_startUp->_initFCM(), "_initFCM");
  run(_startUp->_initDeviceId(), "_initDeviceId");
  run(_startUp->_cargarVersionApp(), "_cargarVersionApp");
  run(_startUp->_checkVersion(), "_checkVersion");
  // The wrapper turns Task<bool> into the Task<void> that run takes and drops the answer. StartUp
  // is passed as a parameter, not captured, because captures live in the temporary lambda, which
  // is gone after this statement, while parameters live in the coroutine's own frame.
  run([](StartUp& startUp) -> Task<void> { co_await startUp._checkRequiredPermissions(); }(*_startUp),
      "_checkRequiredPermissions");
  // Not kept: these two go on ticking after disposal and do nothing then.
  startUnkeptTimer(kPermissionsPeriod, [](WebViewScreenState& self) {
    self.run([](StartUp& startUp) -> Task<void> { co_await startUp._checkRequiredPermissions(); }(self.startUp()),
             "_checkRequiredPermissions");
  });
  // Kept, unlike the other two, so that dispose() can cancel it and hasErrorRetryTimer() can
  // report on it.
  _errorRetryTimer = Timer::start(_executor, Timer::Kind::Periodic, _recoveryTimings.errorRetryPeriod,
                                  [this] { _recovery->_errorRetryTick(); });
  // The first check runs now; the timer below would bring it only after a full watchdog period.
  _recovery->_watchdogTick();
  startUnkeptTimer(_recoveryTimings.watchdogPeriod, [](WebViewScreenState& self) { self.recovery()._watchdogTick(); });
}

void WebViewScreenState::dispose() {
  // Makes a second call, or one before initState(), do nothing.
  if (!_attached) return;
  _host.stopObservingLifecycle();
  for (const auto& tab : _tabs.tabs()) {
    if (tab->retryTimer) tab->retryTimer->cancel();
  }
  if (_errorRetryTimer) _errorRetryTimer->cancel();
  // From now on setState requests no rebuilds and the unkept timers skip their work. Operations
  // already running are not cancelled here but in the destructor; until then they find the flag
  // cleared at their next check.
  _attached = false;
}

// Only resumed counts as foreground. For example, paused sets the foreground flag to false and the
// paused mark to true, a following hidden leaves both as they are, and resumed reverses both.
void WebViewScreenState::didChangeAppLifecycleState(AppLifecycleState state) {
  _appInForeground = state == AppLifecycleState::resumed;
  // One sleep must not switch automatic recovery off for the rest of the
  // run: coming back to the foreground clears the mark again.
  if (state == AppLifecycleState::resumed) _wasPaused = false;
  // Inactive, hidden and detached end here, so the URL is saved and page timers are paused only on
  // a real pause.
  if (state != AppLifecycleState::paused) return;
  _wasPaused = true;
  run(_startUp->_guardarUrlActual(), "_guardarUrlActual");
  const auto tab = _tabs.active();
  if (tab != nullptr && tab->controller != nullptr) {
    // The controller is a by-value parameter, so the coroutine's frame keeps the view alive even
    // if its tab closes before the call completes.
    run([](std::shared_ptr<BrowserViewController> c) -> Task<void> { (void)co_await c->pauseTimers(); }(
                                                         tab->controller),
        "pauseTimers");
  }
}

bool WebViewScreenState::checkingVersion() const { return _startUp->checkingVersion(); }

const std::string& WebViewScreenState::appVersion() const { return _startUp->appVersion(); }

bool WebViewScreenState::hasErrorRetryTimer() const {
  // The pointer is null before initState() and stays set after dispose(), so the timer itself has
  // to be asked whether it still runs.
  return _errorRetryTimer != nullptr && _errorRetryTimer->active();
}

// The reference does not own the tab: it must not be kept across a wait or a close, either of
// which can release the tab.
TabData& WebViewScreenState::_activeTab() {
  const auto tab = _tabs.active();
  if (tab == nullptr) throw StateError("No element");
  return *tab;
}

// ---- Tabs -------------------------------------------------------------------

void WebViewScreenState::openTab(std::shared_ptr<TabData> tab) {
  // The list gets a copy of the pointer, because the view built next still needs tab.
  setState([&] { _tabs.append(tab); });
  _views->_buildWebViewForTab(tab);
}

// The tab gets a view but no place in the list, so the screen does not show it and loops over the
// tabs do not meet it.
void WebViewScreenState::prepareTab(std::shared_ptr<TabData> tab) { _views->prepareView(tab); }

void WebViewScreenState::discardPreparedTab(const std::string& id) {
  // A tab already in the list keeps its view, so a discard that comes after openTab has no effect.
  if (_tabs.find(id) == nullptr) _views->dropView(id);
}

void WebViewScreenState::_addNewTab(std::optional<std::string> url) {
  auto tab = std::make_shared<TabData>();
  tab->id = _tabs.genTabId();
  // Only a missing URL falls back to the base URL; an empty string is kept as given.
  tab->url = url.value_or(_baseUrl);
  openTab(std::move(tab));
}

void WebViewScreenState::_switchTab(const std::string& id) {
  // The id may come from a page notification, so one that is no longer in the list is ignored
  // without a rebuild.
  if (_tabs.find(id) == nullptr) return;
  setState([&] { _tabs.switchTo(id); });
  _notifications->tabShown(id);
}

void WebViewScreenState::_closeTab(const std::string& idRef) {
  // A copy: the caller may pass the active id itself, which closing changes.
  const std::string id = idRef;
  // The last tab stays open, so closing never leaves the screen without one.
  if (_tabs.tabs().size() <= 1 || _tabs.find(id) == nullptr) return;
  setState([&] {
    if (const auto removed = _tabs.remove(id)) {
      // Once out of the list, the tab is beyond the reach of the loops in dispose() and the
      // destructor, so its retry timer has to be cancelled here.
      if (removed->retryTimer) removed->retryTimer->cancel();
      _views->dropView(id);
    }
  });
  _notifications->tabClosed(id);
  // Closing the active tab makes another one active, and its notifications need to know it is on
  // display. The call is also made when the active tab did not change.
  _notifications->tabShown(_tabs.activeId());
}

// Starts the operation and returns without waiting, so two quick presses start two operations.
void WebViewScreenState::startNavAction(NavAction action) {
  switch (action) {
    case NavAction::Home:
      run(_backHome->_irInicio(), "_irInicio");
      return;
    case NavAction::Back:
      run(_backHome->_navigateBack(), "_navigateBack");
      return;
    case NavAction::Forward:
      run(_navigateForward(), "_navigateForward");
      return;
    case NavAction::Reload:
      run(_recovery->_reloadActiveTab(), "_reloadActiveTab");
      return;
  }
}

Task<void> WebViewScreenState::_navigateForward() {
  const auto tab = _tabs.active();
  if (tab == nullptr || tab->controller == nullptr || !tab->canGoForward) co_return;
  // The copy keeps the view alive during the wait, even if the tab is closed or gets another
  // controller.
  const auto controller = tab->controller;
  const Status done = co_await controller->goForward();
  if (!done) debugLog("❌ Error al avanzar: " + done.error());
}

}  // namespace orvia
