// The state of the app's one screen: tabs, identity, timers and the start-up
// sequence. Plain C++: the GTK screen reads it and calls its actions; tests
// drive it with fakes and a virtual clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/platform/executor.h"
#include "app/platform/services.h"
#include "app/platform/task.h"
#include "app/shell/deployment.h"
#include "app/shell/tab_data.h"
#include "app/update/version_check.h"

namespace orvia {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// What the screen state asks of the UI around it.
class ScreenHost {
 public:
  virtual ~ScreenHost() = default;
  // Build the screen again from the state, soon (coalesced).
  virtual void requestRebuild() = 0;
  virtual void observeLifecycle(std::function<void(AppLifecycleState)> observer) = 0;
  virtual void stopObservingLifecycle() = 0;
  virtual void exitProcess(int code) = 0;
};

// Thrown by _activeTab when no tab has the active id.
struct StateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WebViewScreenState : public std::enable_shared_from_this<WebViewScreenState> {
 public:
  struct Dependencies {
    Executor& executor;
    ScreenHost& host;
    Deployment deployment;
    PlatformServices services;
    VersionGate& versionGate;
  };

  static std::shared_ptr<WebViewScreenState> create(Dependencies deps);
  ~WebViewScreenState();
  WebViewScreenState(const WebViewScreenState&) = delete;
  WebViewScreenState& operator=(const WebViewScreenState&) = delete;

  // Once, when the screen is put on display.
  void initState();
  // Once, when the screen goes away.
  void dispose();
  void didChangeAppLifecycleState(AppLifecycleState state);

  // Read by the screen and tests.
  bool attached() const { return _attached; }
  bool checkingVersion() const { return _checkingVersion; }
  const std::vector<std::shared_ptr<TabData>>& tabs() const { return _tabs; }
  const std::string& activeTabId() const { return _activeTabId; }
  const std::string& appVersion() const { return _appVersion; }
  const std::optional<std::string>& deviceId() const { return _deviceId; }
  const std::optional<std::string>& fcmToken() const { return _fcmToken; }
  bool appInForeground() const { return _appInForeground; }
  bool wasPaused() const { return _wasPaused; }
  int tabCounter() const { return _tabCounter; }
  const std::string& baseUrl() const { return _baseUrl; }
  const std::vector<std::string>& allowedHosts() const { return _allowedHosts; }
  const Deployment& deployment() const { return _deployment; }
  bool hasErrorRetryTimer() const { return _errorRetryTimer != nullptr && _errorRetryTimer->active(); }

  // The tab whose id is the active id; StateError when there is none.
  TabData& _activeTab();

  // Tab operations of the strip.
  std::string _genTabId();
  void _addNewTab(std::optional<std::string> url = std::nullopt);
  void _switchTab(const std::string& id);
  void _closeTab(const std::string& id);
  Task<void> _navigateForward();
  Task<void> _navigateBack();
  Task<void> _irInicio();
  Task<void> _reloadActiveTab();
  // Starts one of the above without awaiting it (strip buttons).
  void run(Task<void> operation, std::string name);

  // Start-up steps.
  Task<void> _initFCM();
  Task<void> _initDeviceId();
  Task<void> _cargarVersionApp();
  Task<void> _checkVersion();
  Task<void> _crearPrimeraPestana();
  Task<std::string> _urlInicial();
  Task<void> _guardarUltimaUrl(std::string url);
  Task<void> _guardarUrlActual();
  Task<bool> _checkRequiredPermissions();
  std::string _generateRandomString();

  // Recovery.
  void _watchdogTick();
  void _errorRetryTick();
  Task<void> _recargarTab(std::shared_ptr<TabData> tab);
  static bool _urlValida(const std::string& url);

  bool _esUrlPago(const std::string& url) const;
  bool _esUrlLoginSocial(const std::string& url) const;

  // The tab's browser view, made once per tab (key "webview_" + id) and
  // kept until the tab closes; null when no browser is available.
  BrowserView* _buildWebViewForTab(const std::shared_ptr<TabData>& tab);
  static std::string viewKey(const std::string& tabId) { return "webview_" + tabId; }

  // What the tab's view reports (wired by _buildWebViewForTab).
  void _onViewCreated(const std::shared_ptr<TabData>& tab, std::shared_ptr<BrowserViewController> controller);
  void _onLoadStart(const std::shared_ptr<TabData>& tab, const std::string& url);
  Task<void> _onLoadStop(std::shared_ptr<TabData> tab, std::optional<std::string> url);
  void _onLoadError(const std::shared_ptr<TabData>& tab, const LoadError& error);
  Task<void> _onHistoryUpdated(std::shared_ptr<TabData> tab);

  // Navigation decisions of every view.
  Task<NavigationDecision> _shouldOverrideUrlLoading(NavigationRequest request);
  Task<NewWindowHandling> _onCreateWindow(std::string url);
  void _onDownloadStart(const std::string& url);

 private:
  explicit WebViewScreenState(Dependencies deps);
  // Changes a field the screen shows, then asks for a rebuild.
  void setState(const std::function<void()>& change);
  std::shared_ptr<TabData> activeTabPtr();
  std::shared_ptr<Timer> startUnkeptTimer(Millis period, std::function<void(WebViewScreenState&)> tick);

  Executor& _executor;
  ScreenHost& _host;
  Deployment _deployment;
  PlatformServices _services;
  VersionGate& _versionGate;
  bool _attached = false;

  const std::string _baseUrl;
  const std::vector<std::string> _allowedHosts;
  std::map<std::string, std::string> _contentTypeCache;
  std::vector<std::shared_ptr<TabData>> _tabs;
  std::string _activeTabId;
  int _tabCounter = 0;
  bool _appInForeground = true;
  bool _wasPaused = false;
  const std::regex _paymentHostPattern;
  std::optional<std::string> _fcmToken;
  std::optional<std::string> _deviceId;
  std::string _appVersion;
  bool _checkingVersion = true;
  std::shared_ptr<Timer> _errorRetryTimer;
  std::map<std::string, long long> _recentDownloads;
  std::map<std::string, std::unique_ptr<BrowserView>> _views;  // by view key

  // Last, so suspended operations go before the state they point into.
  TaskScope _tasks;
};

}  // namespace orvia
