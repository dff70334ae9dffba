// The state of the app's one screen: tabs, identity, timers and the start-up
// sequence. Plain C++: the GTK screen reads it and calls its actions; tests
// drive it with fakes and a virtual clock. Each part of the screen keeps its
// own operations; the state owns the parts and hands them out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/platform/deployment.h"
#include "app/platform/executor.h"
#include "app/platform/services.h"
#include "app/platform/task.h"
#include "app/shell/screen_context.h"
#include "app/shell/recovery.h"
#include "app/shell/screen_host.h"
#include "app/shell/tab_data.h"
#include "app/shell/tab_list.h"

namespace orvia {

class BackHome;
class DownloadGate;
class Downloads;
class ExternalLinks;
class NavigationPolicy;
class PageFileActions;
class PageNotifications;
class PermissionGate;
class PushToken;
class ScriptBridge;
class StartUp;
class TabViewWiring;
class VersionGate;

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
    RecoveryTimings recoveryTimings{};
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
  void prepareTab(std::shared_ptr<TabData> tab) override;
  void discardPreparedTab(const std::string& id) override;
  bool checkingVersion() const override;
  const std::string& appVersion() const override;
  void _addNewTab(std::optional<std::string> url = std::nullopt) override;
  void _switchTab(const std::string& id) override;
  void _closeTab(const std::string& id) override;
  void startNavAction(NavAction action) override;

  // Read by the screen and tests.
  const std::vector<std::shared_ptr<TabData>>& tabs() const { return _tabs.tabs(); }
  const std::string& activeTabId() const { return _tabs.activeId(); }
  int tabCounter() const { return _tabs.counter(); }
  const Deployment& deployment() const { return _deployment; }
  bool hasErrorRetryTimer() const;

  // The parts, each with its own operations.
  StartUp& startUp() { return *_startUp; }
  Recovery& recovery() { return *_recovery; }
  BackHome& backHome() { return *_backHome; }
  // Navigation decisions of every view.
  NavigationPolicy& policy() { return *_policy; }
  // The tabs' browser views.
  TabViewWiring& views() { return *_views; }
  ExternalLinks& externalLinks() { return *_externalLinks; }
  PageFileActions& pageFiles() { return *_pageFiles; }
  ScriptBridge& scriptBridge() { return *_bridge; }
  PushToken& pushToken() { return *_pushToken; }
  PageNotifications& notifications() { return *_notifications; }

  // The tab whose id is the active id; StateError when there is none.
  TabData& _activeTab();
  std::string _genTabId() { return _tabs.genTabId(); }
  Task<void> _navigateForward();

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
  RecoveryTimings _recoveryTimings;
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
