// The state of the app's one screen: tabs, identity, timers and the start-up
// sequence. Plain C++: the GTK screen reads it and calls its actions; tests
// drive it with fakes and a virtual clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/external_links.h"
#include "app/browser/navigation_policy.h"
#include "app/browser/permission_gate.h"
#include "app/page_requests/push_token.h"
#include "app/page_requests/script_bridge.h"
#include "app/downloads/downloads.h"
#include "app/page_requests/page_file_actions.h"
#include "app/platform/deployment.h"
#include "app/platform/download_gate.h"
#include "app/platform/executor.h"
#include "app/platform/services.h"
#include "app/platform/task.h"
#include "app/shell/back_home.h"
#include "app/shell/page_notifications.h"
#include "app/shell/recovery.h"
#include "app/shell/screen_context.h"
#include "app/shell/screen_host.h"
#include "app/shell/startup.h"
#include "app/shell/tab_data.h"
#include "app/shell/tab_list.h"
#include "app/shell/tab_view_wiring.h"
#include "app/update/version_check.h"

namespace orvia {

// Thrown by _activeTab when no tab has the active id (the screen's own code
// asks the tab list, which answers null instead).
struct StateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WebViewScreenState final : public ScreenContext, public std::enable_shared_from_this<WebViewScreenState> {
 public:
  struct Dependencies {
    Executor& executor;
    ScreenHost& host;
    Deployment deployment;
    PlatformServices services;
    VersionGate& versionGate;
    // File downloads; none: the state's own, on the services above.
    DownloadGate* downloads = nullptr;
  };

  static std::shared_ptr<WebViewScreenState> create(Dependencies deps);
  ~WebViewScreenState() override;
  WebViewScreenState(const WebViewScreenState&) = delete;
  WebViewScreenState& operator=(const WebViewScreenState&) = delete;

  // Once, when the screen is put on display.
  void initState();
  // Once, when the screen goes away.
  void dispose();
  void didChangeAppLifecycleState(AppLifecycleState state);

  // ScreenContext
  bool attached() const override { return _attached; }
  void setState(const std::function<void()>& change) override;
  void run(Task<void> operation, std::string name) override;
  Executor& executor() override { return _executor; }
  TabList& tabList() override { return _tabs; }
  const std::string& baseUrl() const override { return _baseUrl; }
  bool appInForeground() const override { return _appInForeground; }
  bool wasPaused() const override { return _wasPaused; }
  void openTab(std::shared_ptr<TabData> tab) override;

  // Read by the screen and tests.
  bool checkingVersion() const { return _startUp->checkingVersion(); }
  const std::vector<std::shared_ptr<TabData>>& tabs() const { return _tabs.tabs(); }
  const std::string& activeTabId() const { return _tabs.activeId(); }
  const std::string& appVersion() const { return _startUp->appVersion(); }
  const std::optional<std::string>& deviceId() const { return _startUp->deviceId(); }
  const std::optional<std::string>& fcmToken() const { return _startUp->fcmToken(); }
  int tabCounter() const { return _tabs.counter(); }
  const std::vector<std::string>& allowedHosts() const { return _policy->allowedHosts(); }
  const Deployment& deployment() const { return _deployment; }
  bool hasErrorRetryTimer() const { return _errorRetryTimer != nullptr && _errorRetryTimer->active(); }
  NavigationPolicy& policy() { return *_policy; }
  ExternalLinks& externalLinks() { return *_externalLinks; }
  PageFileActions& pageFiles() { return *_pageFiles; }
  ScriptBridge& scriptBridge() { return *_bridge; }
  PushToken& pushToken() { return *_pushToken; }
  PageNotifications& notifications() { return *_notifications; }

  // The tab whose id is the active id; StateError when there is none.
  TabData& _activeTab();

  // Tab operations of the strip.
  std::string _genTabId() { return _tabs.genTabId(); }
  void _addNewTab(std::optional<std::string> url = std::nullopt);
  void _switchTab(const std::string& id);
  void _closeTab(const std::string& id);
  Task<void> _navigateForward();
  Task<void> _navigateBack() { return _backHome->_navigateBack(); }
  Task<void> _irInicio() { return _backHome->_irInicio(); }
  Task<void> _reloadActiveTab() { return _recovery->_reloadActiveTab(); }

  // Start-up steps.
  Task<void> _initFCM() { return _startUp->_initFCM(); }
  Task<void> _initDeviceId() { return _startUp->_initDeviceId(); }
  Task<void> _cargarVersionApp() { return _startUp->_cargarVersionApp(); }
  Task<void> _checkVersion() { return _startUp->_checkVersion(); }
  Task<void> _crearPrimeraPestana() { return _startUp->_crearPrimeraPestana(); }
  Task<std::string> _urlInicial() { return _startUp->_urlInicial(); }
  Task<void> _guardarUltimaUrl(std::string url) { return _startUp->_guardarUltimaUrl(std::move(url)); }
  Task<void> _guardarUrlActual() { return _startUp->_guardarUrlActual(); }
  Task<bool> _checkRequiredPermissions() { return _startUp->_checkRequiredPermissions(); }
  std::string _generateRandomString() { return _startUp->_generateRandomString(); }

  // Back, home and the page's own dialogs.
  Task<bool> _cerrarModalWeb() { return _backHome->_cerrarModalWeb(); }
  Task<bool> _salirDeLoginSocial() { return _backHome->_salirDeLoginSocial(); }
  Task<bool> _onWillPop() { return _backHome->_onWillPop(); }
  BackHome& backHome() { return *_backHome; }

  // Recovery.
  void _watchdogTick() { _recovery->_watchdogTick(); }
  void _errorRetryTick() { _recovery->_errorRetryTick(); }
  Task<void> _recargarTab(std::shared_ptr<TabData> tab) { return _recovery->_recargarTab(std::move(tab)); }
  static bool _urlValida(const std::string& url) { return Recovery::_urlValida(url); }

  bool _esUrlPago(const std::string& url) const { return _policy->_esUrlPago(url); }
  bool _esUrlLoginSocial(const std::string& url) const { return _policy->_esUrlLoginSocial(url); }

  // The tab's browser view (key "webview_" + id), made when the tab opens
  // and kept until it closes; null when no browser is available.
  BrowserView* _buildWebViewForTab(const std::shared_ptr<TabData>& tab) { return _views->_buildWebViewForTab(tab); }
  // What the screen shows for a tab; never makes a view.
  BrowserView* viewFor(const std::string& tabId) const { return _views->viewFor(tabId); }
  static std::string viewKey(const std::string& tabId) { return TabViewWiring::viewKey(tabId); }
  TabViewWiring& views() { return *_views; }

  // Navigation decisions of every view.
  Task<NavigationDecision> _shouldOverrideUrlLoading(NavigationRequest request) {
    return _policy->_shouldOverrideUrlLoading(std::move(request));
  }
  Task<NewWindowHandling> _onCreateWindow(NewWindowRequest request) {
    return _policy->_onCreateWindow(std::move(request));
  }
  void _onDownloadStart(const std::string& url) { _policy->_onDownloadStart(url); }

 private:
  explicit WebViewScreenState(Dependencies deps);
  void wire();
  std::shared_ptr<Timer> startUnkeptTimer(Millis period, std::function<void(WebViewScreenState&)> tick);

  Executor& _executor;
  ScreenHost& _host;
  Deployment _deployment;
  PlatformServices _services;
  VersionGate& _versionGate;
  DownloadGate* _downloads;
  bool _attached = false;

  const std::string _baseUrl;
  TabList _tabs;
  bool _appInForeground = true;
  bool _wasPaused = false;
  std::shared_ptr<Timer> _errorRetryTimer;

  // The parts, in the order they need each other; the views go before the
  // policy their events call.
  std::unique_ptr<Downloads> _ownDownloads;
  std::unique_ptr<ExternalLinks> _externalLinks;
  std::unique_ptr<NavigationPolicy> _policy;
  std::unique_ptr<StartUp> _startUp;
  std::unique_ptr<Recovery> _recovery;
  std::unique_ptr<BackHome> _backHome;
  std::unique_ptr<PageFileActions> _pageFiles;
  std::unique_ptr<ScriptBridge> _bridge;
  std::unique_ptr<PushToken> _pushToken;
  std::unique_ptr<PermissionGate> _permissions;
  std::unique_ptr<PageNotifications> _notifications;
  std::unique_ptr<TabViewWiring> _views;

  // Last, so suspended operations go before the state they point into.
  TaskScope _tasks;
};

}  // namespace orvia
