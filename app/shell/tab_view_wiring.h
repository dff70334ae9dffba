// Each tab's browser view: made once per tab (key "webview_" + id), kept
// while the tab lives, and its events bound to that tab's record only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/browser_view.h"
#include "app/platform/services.h"
#include "app/platform/task.h"
#include "app/shell/screen_context.h"

namespace orvia {

class NavigationPolicy;

class TabViewWiring {
 public:
  struct Dependencies {
    ScreenContext& screen;
    BrowserViewFactory* factory = nullptr;
    MethodChannel* nativeChannel = nullptr;
    NavigationPolicy& policy;
    BrowserViewConfig config;
    // The last-URL memory and the tab reload, owned by other parts.
    std::function<Task<void>(std::string url)> saveLastUrl;
    std::function<Task<void>(std::shared_ptr<TabData> tab)> reloadTab;
    // Handlers the page may call, registered on every view when it is made.
    std::function<void(BrowserViewController&)> registerScriptHandlers;
    // Files the page makes itself (blob:, data:), which the engine fetches.
    std::function<std::optional<std::string>(const PageMadeFile&)> pageMadeFileDestination;
    std::function<void(const std::string& path, const std::optional<std::string>& error)> pageMadeFileFinished;
    // The page routines of every finished load, awaited.
    std::function<Task<void>(std::shared_ptr<BrowserViewController>)> afterLoad;
    // Whether a page may use the camera and the like; none denies.
    std::function<Task<bool>(PermissionRequest)> permissionRequest;
    // The tab's pages' web notifications, raised and closed.
    std::function<void(const std::shared_ptr<TabData>&, PageNotification)> notificationRaised;
    std::function<void(const std::string& tabId, std::uint64_t id)> notificationClosed;
  };

  explicit TabViewWiring(Dependencies deps);
  ~TabViewWiring();
  TabViewWiring(const TabViewWiring&) = delete;
  TabViewWiring& operator=(const TabViewWiring&) = delete;

  static std::string viewKey(const std::string& tabId) { return "webview_" + tabId; }

  // Makes the tab's view the first time; later calls give the same view.
  // Null when no browser is available. A view made by prepareView starts
  // telling its tab from here, beginning with all it held back.
  BrowserView* _buildWebViewForTab(const std::shared_ptr<TabData>& tab);
  // Makes the view of a tab that is not shown yet: the page loads, the
  // navigation policy decides its navigations, and everything the tab would
  // hear of (its view, loads, history, downloads, notifications) waits, as
  // do its new windows and permission requests, until _buildWebViewForTab
  // is called for it. dropView drops it unheard.
  BrowserView* prepareView(const std::shared_ptr<TabData>& tab);
  // The tab's view if it has one; never makes one.
  BrowserView* viewFor(const std::string& tabId) const;
  void dropView(const std::string& tabId);
  void setPageMadeFiles(decltype(Dependencies::pageMadeFileDestination) destination,
                        decltype(Dependencies::pageMadeFileFinished) finished) {
    deps_.pageMadeFileDestination = std::move(destination);
    deps_.pageMadeFileFinished = std::move(finished);
  }

  void _onViewCreated(const std::shared_ptr<TabData>& tab, std::shared_ptr<BrowserViewController> controller);
  void _onLoadStart(const std::shared_ptr<TabData>& tab, const std::string& url);
  Task<void> _onLoadStop(std::shared_ptr<TabData> tab, std::optional<std::string> url);
  void _onLoadError(const std::shared_ptr<TabData>& tab, const LoadError& error);
  Task<void> _onHistoryUpdated(std::shared_ptr<TabData> tab);
  // A crashed or killed page: the tab shows the offline card and the retry
  // tick brings it back like any other marked tab.
  void _onProcessTerminated(const std::shared_ptr<TabData>& tab, const std::string& reason);

 private:
  // What a prepared view holds back until its tab is shown.
  struct Held {
    bool holding = false;
    std::vector<std::function<void()>> events;
    std::vector<Resolver<bool>> waiting;
    // Runs `event` now, or when the tab is shown.
    void deliver(std::function<void()> event);
    // Completes at once, or when the tab is shown.
    Task<void> untilShown();
    void release();
  };
  BrowserView* makeView(const std::shared_ptr<TabData>& tab, bool hold);

  Dependencies deps_;
  std::map<std::string, std::unique_ptr<BrowserView>> _views;  // by view key
  std::map<std::string, std::shared_ptr<Held>> held_;          // by view key, while held
  // Events of views that outlive this object do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvia
