/*
 * Makes the browser view of a tab and turns what its engine reports into changes of that tab's
 * record. makeView binds the callbacks once; apart from navigation decisions and the end of a
 * page-made file, they respect a hold that _buildWebViewForTab lifts when the tab is shown. They
 * check that the wiring is still alive before they reach the _on methods or the functions in the
 * dependencies. Loading, error and history state change inside setState. A failed page load starts
 * a timed reload, and a finished one clears the count of failures.
 */
#include "app/shell/tab_view_wiring.h"

#include <utility>

#include "app/browser/navigation_policy.h"
#include "app/page_requests/script_bridge.h"
#include "app/platform/log.h"
#include "app/platform/startup_trace.h"
#include "app/platform/text.h"
#include "app/shell/recovery.h"

namespace orvia {
namespace {

constexpr Millis kRetryDelay{1500};
constexpr int kMaxRetries = 5;
constexpr Millis kUnaskedWindowInterval{1000};

}  // namespace

TabViewWiring::TabViewWiring(Dependencies deps) : deps_(std::move(deps)) {}

// The callbacks keep alive_ weakly and this object as a plain pointer. An event raised while the
// views are torn down, or later by a view somebody still holds, finds the flag false or gone and
// stops before it uses the pointer.
TabViewWiring::~TabViewWiring() { *alive_ = false; }

BrowserView* TabViewWiring::viewFor(const std::string& tabId) const {
  const auto it = _views.find(viewKey(tabId));
  return it == _views.end() ? nullptr : it->second.get();
}

// Nothing is released here, so stored events are not replayed. An id without a view changes
// nothing.
void TabViewWiring::dropView(const std::string& tabId) {
  held_.erase(viewKey(tabId));
  _views.erase(viewKey(tabId));
}

void TabViewWiring::Held::deliver(std::function<void()> event) {
  if (holding) {
    events.push_back(std::move(event));
  } else {
    event();
  }
}

Task<void> TabViewWiring::Held::untilShown() {
  if (!holding) co_return;
  Async<bool> shown;
  waiting.push_back(shown.resolver());
  (void)co_await shown;
}

void TabViewWiring::Held::release() {
  // Turned off first, so that an event raised by a replayed one runs at once instead of joining a
  // list nobody will read again.
  holding = false;
  // An event may drop the view, and this with it.
  auto pending = std::move(events);
  auto waiters = std::move(waiting);
  for (auto& event : pending) event();
  for (auto& waiter : waiters) waiter.resolve(true);
}

BrowserView* TabViewWiring::prepareView(const std::shared_ptr<TabData>& tab) {
  if (BrowserView* existing = viewFor(tab->id)) return existing;
  return makeView(tab, true);
}

BrowserView* TabViewWiring::_buildWebViewForTab(const std::shared_ptr<TabData>& tab) {
  if (BrowserView* existing = viewFor(tab->id)) {
    if (const auto it = held_.find(viewKey(tab->id)); it != held_.end()) {
      // This copy keeps the Held alive through release() even if an event drops the view. The
      // entry is erased first, so a nested call for the same tab finds nothing left to release.
      const auto held = it->second;
      held_.erase(it);
      held->release();
    }
    return existing;
  }
  return makeView(tab, false);
}

BrowserView* TabViewWiring::makeView(const std::shared_ptr<TabData>& tab, bool hold) {
  if (deps_.factory == nullptr) return nullptr;

  std::weak_ptr<bool> alive = alive_;
  TabViewWiring* self = this;
  auto live = [alive] {
    const auto a = alive.lock();
    return a && *a;
  };
  // One Held is shared by the callbacks of this view, so release() switches them together. With
  // hold false it passes events straight through from the start.
  auto held = std::make_shared<Held>();
  held->holding = hold;
  BrowserViewEvents events;
  events.onCreated = [live, self, tab, held](std::shared_ptr<BrowserViewController> c) {
    held->deliver([live, self, tab, c = std::move(c)]() mutable {
      if (live()) self->_onViewCreated(tab, std::move(c));
    });
  };
  events.onLoadStarted = [live, self, tab, held](const std::string& url) {
    held->deliver([live, self, tab, url] {
      if (live()) self->_onLoadStart(tab, url);
    });
  };
  events.onLoadFinished = [live, self, tab, held](BrowserViewController&, const std::optional<std::string>& url) {
    // Marked outside deliver, so the load of a held view counts when it happens and not when its
    // tab is shown.
    startupStep("first load finished");
    held->deliver([live, self, tab, url] {
      if (live()) self->deps_.screen.run(self->_onLoadStop(tab, url), "onLoadStop");
    });
  };
  events.onLoadError = [live, self, tab, held](const LoadError& error) {
    held->deliver([live, self, tab, error] {
      if (live()) self->_onLoadError(tab, error);
    });
  };
  events.onHistoryUpdated = [live, self, tab, held](BrowserViewController&, const std::string&, bool) {
    held->deliver([live, self, tab] {
      if (live()) self->deps_.screen.run(self->_onHistoryUpdated(tab), "onUpdateVisitedHistory");
    });
  };
  // Decided without waiting for the tab to be shown, since a page behind an unanswered navigation
  // could not load in advance. Once the wiring is gone the answer is Cancel.
  events.beforeNavigation = [live, self](NavigationRequest request) -> Task<NavigationDecision> {
    if (!live()) co_return NavigationDecision::Cancel;
    co_return co_await self->deps_.policy._shouldOverrideUrlLoading(std::move(request));
  };
  // A page's script in a loop must not grow the strip without bound: what
  // the user did not ask for opens at most once a second in each view.
  // The refusals are logged at the same pace: a loop must not fill the log.
  struct Unasked {
    std::optional<Clock::time_point> opened;
    std::optional<Clock::time_point> logged;
  };
  auto unasked = std::make_shared<Unasked>();
  events.onNewWindow = [live, self, unasked, held](NewWindowRequest request) -> Task<NewWindowHandling> {
    // The clock is read after this wait, so the requests of a prepared view are paced from the
    // moment its tab is shown.
    co_await held->untilShown();
    if (!live()) co_return NewWindowHandling::Handled;
    if (!request.userGesture) {
      const auto now = self->deps_.screen.executor().now();
      // Only an opened window moves the mark. With one opened at 0 ms, a request at 400 is refused
      // and logged, one at 700 is refused in silence, and one at 1000 opens, as the test is
      // strictly less than the interval. Requests with a user gesture are not limited and do not
      // move the mark.
      if (unasked->opened && now - *unasked->opened < kUnaskedWindowInterval) {
        if (!unasked->logged || now - *unasked->logged >= kUnaskedWindowInterval) {
          unasked->logged = now;
          debugLog("🚫 Demasiadas ventanas sin gesto del usuario: " + request.url.substr(0, 120));
        }
        co_return NewWindowHandling::Handled;
      }
      unasked->opened = now;
    }
    co_return co_await self->deps_.policy._onCreateWindow(std::move(request));
  };
  events.onDownloadStarted = [live, self, held](const std::string& url) {
    held->deliver([live, self, url] {
      if (live()) self->deps_.policy._onDownloadStart(url);
    });
  };
  // Bound only if a destination is set when the view is made. The functions are read from deps_ at
  // each call, so a later setPageMadeFiles reaches the views that have the binding.
  if (deps_.pageMadeFileDestination) {
    events.onPageMadeFileDestination = [live, self, held](const PageMadeFile& d) -> std::optional<std::string> {
      // The engine asks for the place now, and a page not shown yet has no
      // one to offer its file to: it saves nothing.
      if (!live() || held->holding) return std::nullopt;
      return self->deps_.pageMadeFileDestination(d);
    };
    events.onPageMadeFileFinished = [live, self](const std::string& path, const std::optional<std::string>& error) {
      if (live() && self->deps_.pageMadeFileFinished) self->deps_.pageMadeFileFinished(path, error);
    };
  }
  events.onProcessTerminated = [live, self, tab, held](const std::string& reason) {
    held->deliver([live, self, tab, reason] {
      if (live()) self->_onProcessTerminated(tab, reason);
    });
  };
  events.onPermissionRequest = [live, self, held](PermissionRequest request) -> Task<bool> {
    co_await held->untilShown();
    if (!live() || !self->deps_.permissionRequest) co_return false;
    co_return co_await self->deps_.permissionRequest(std::move(request));
  };
  events.onNotification = [live, self, tab, held](PageNotification notification) {
    held->deliver([live, self, tab, notification = std::move(notification)]() mutable {
      if (live() && self->deps_.notificationRaised) self->deps_.notificationRaised(tab, std::move(notification));
    });
  };
  events.onNotificationClosed = [live, self, tabId = tab->id, held](std::uint64_t id) {
    held->deliver([live, self, tabId, id] {
      if (live() && self->deps_.notificationClosed) self->deps_.notificationClosed(tabId, id);
    });
  };

  auto view = deps_.factory->create(deps_.config, tab->url, std::move(events));
  startupStep("first view made");
  BrowserView* raw = view.get();
  _views.emplace(viewKey(tab->id), std::move(view));
  if (hold) held_.emplace(viewKey(tab->id), std::move(held));
  return raw;
}

void TabViewWiring::_onViewCreated(const std::shared_ptr<TabData>& tab,
                                   std::shared_ptr<BrowserViewController> controller) {
  tab->controller = std::move(controller);
  deps_.screen.setState([&] { tab->isLoading = false; });
  if (deps_.registerScriptHandlers) deps_.registerScriptHandlers(*tab->controller);
}

void TabViewWiring::_onLoadStart(const std::shared_ptr<TabData>& tab, const std::string& url) {
  debugLog("📄 Cargando [" + tab->id + "]: " + url);
  const std::string lower = asciiLower(url);
  // Matched in lower case and anywhere in the address, so one with "Valida.php?x=1" counts as well
  // as one ending in "/login". Tracking is stopped when such a page begins to load, not when it
  // has finished.
  if (containsText(lower, "logout") || containsText(lower, "md_autenticacion") || containsText(lower, "valida.php") ||
      containsText(lower, "/login")) {
    debugLog("RIDIROZI -> stop por login/logout");
    deps_.screen.run(stopTracking(deps_.nativeChannel), "gpsParar");
  }
  deps_.screen.setState([&] {
    tab->isLoading = true;
    tab->loadStartedAt = deps_.screen.executor().now();
  });
}

Task<void> TabViewWiring::_onLoadStop(std::shared_ptr<TabData> tab, std::optional<std::string> url) {
  debugLog("✅ Cargado [" + tab->id + "]: " + url.value_or(""));
  // Copied because the awaits below let other events in: the questions and afterLoad then concern
  // one controller even if the tab gets another.
  const auto controller = tab->controller;
  bool back = false;
  bool forward = false;
  std::string title = "ORVIA";
  if (controller != nullptr) {
    back = co_await controller->canGoBack();
    forward = co_await controller->canGoForward();
    const auto result = co_await controller->runScript("document.title");
    if (result && result.value().kind == ScriptValue::Kind::Text && !result.value().text.empty())
      title = result.value().text;
  }
  ScreenContext& screen = deps_.screen;
  // Asked after the awaits, during which the screen may have been detached; the record then stays
  // as it was.
  if (screen.attached()) {
    screen.setState([&] {
      tab->isLoading = false;
      tab->errorMessage.reset();
      // Failures are counted in a row: one finished load gives the tab its full number of retries
      // again.
      tab->retryCount = 0;
      tab->loadStartedAt.reset();
      const std::string text = url.value_or("");
      if (Recovery::_urlValida(text)) {
        tab->url = text;
        if (deps_.saveLastUrl) screen.run(deps_.saveLastUrl(text), "_guardarUltimaUrl");
      }
      tab->canGoBack = back;
      tab->canGoForward = forward;
      tab->title = title;
    });
  }
  // Whether or not the screen is still attached.
  if (controller != nullptr && deps_.afterLoad) co_await deps_.afterLoad(controller);
}

void TabViewWiring::_onLoadError(const std::shared_ptr<TabData>& tab, const LoadError& error) {
  // A failed frame inside the page neither marks the tab nor uses up a retry.
  if (error.frame == FrameKind::Sub) {
    debugLog("❌ Error recurso (ignorado): " + error.description);
    return;
  }
  debugLog("❌ Error [" + tab->id + "]: " + error.description);
  ScreenContext& screen = deps_.screen;
  if (!screen.attached()) return;
  if (tab->retryCount > kMaxRetries) {
    screen.setState([&] {
      tab->errorMessage = kSinConexion;
      tab->isLoading = false;
    });
    return;
  }
  ++tab->retryCount;
  // One reload is pending per tab. Errors at 0 and 1000 ms give a single reload, at 2500 ms,
  // though both were counted.
  if (tab->retryTimer) tab->retryTimer->cancel();
  std::weak_ptr<bool> alive = alive_;
  // The tab owns its timer: the timer only points back at it weakly.
  std::weak_ptr<TabData> weakTab = tab;
  tab->retryTimer = Timer::start(screen.executor(), Timer::Kind::OneShot, kRetryDelay, [alive, this, weakTab] {
    // Checked when the timer fires: by then the wiring may be gone, the tab closed or the screen
    // detached.
    const auto a = alive.lock();
    const auto target = weakTab.lock();
    if (!a || !*a || !target || !deps_.screen.attached() || !deps_.reloadTab) return;
    deps_.screen.run(deps_.reloadTab(target), "_recargarTab");
  });
}

void TabViewWiring::_onProcessTerminated(const std::shared_ptr<TabData>& tab, const std::string& reason) {
  debugLog("💥 Proceso de la página terminado [" + tab->id + "]: " + reason);
  ScreenContext& screen = deps_.screen;
  if (!screen.attached()) return;
  // A pending per-error reload would only race the retry tick.
  if (tab->retryTimer) tab->retryTimer->cancel();
  screen.setState([&] {
    tab->errorMessage = kSinConexion;
    tab->isLoading = false;
    tab->loadStartedAt.reset();
  });
}

Task<void> TabViewWiring::_onHistoryUpdated(std::shared_ptr<TabData> tab) {
  const auto controller = tab->controller;
  // Null until the creation of the view has been reported; there is nobody to ask and the flags
  // stay as they are.
  if (controller == nullptr) co_return;
  const bool back = co_await controller->canGoBack();
  const bool forward = co_await controller->canGoForward();
  if (deps_.screen.attached()) {
    deps_.screen.setState([&] {
      tab->canGoBack = back;
      tab->canGoForward = forward;
    });
  }
}

}  // namespace orvia
