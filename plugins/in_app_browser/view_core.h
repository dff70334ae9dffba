// Everything one WebKitWebView needs, shared by the adapter's files: the
// view's record, its signal handlers and the decisions it waits for. The
// app sees none of it; it holds a BrowserView and a WebKitController.
#pragma once

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/browser_view.h"
#include "app/platform/task.h"
#include "plugins/in_app_browser/frame_classifier.h"
#include "plugins/in_app_browser/webkit_browser_view.h"
#include "plugins/in_app_browser/webkit_controller.h"

namespace orvia::webkit::detail {

// Shared with its controller weakly.
class ViewCore : public std::enable_shared_from_this<ViewCore> {
 public:
  ViewCore(WebKitProfile& profile, BrowserViewEvents events)
      : profile_(profile), events_(std::move(events)), tasks_(profile.executor()) {}
  ~ViewCore() { detach(); }

  void attach(WebKitWebView* view, WebKitUserContentManager* manager, bool isPopup);
  void detach();

  WebKitWebView* view() const { return view_; }
  FrameClassifier& classifier() { return classifier_; }
  Executor& executor() { return profile_.executor(); }
  std::map<std::string, ScriptHandler>& handlers() { return *handlers_; }
  const std::shared_ptr<WebKitController>& controller() { return controller_; }
  void setController(std::shared_ptr<WebKitController> c) { controller_ = std::move(c); }
  const BrowserViewEvents& events() const { return events_; }
  // From C callbacks: the task starts once the signal has returned.
  void run(Task<void> task, std::string name) {
    tasks_.spawn(std::move(task), std::move(name), TaskScope::StartAt::NextTurn);
  }
  void downloadStarted(const std::string& url) {
    if (events_.onDownloadStarted) events_.onDownloadStarted(url);
  }
  // blob: and data: files: only the engine can fetch them.
  void pageMadeFileStarted(WebKitDownload* download, const std::string& url);
  // The app starts a load; one under way will be cancelled for it.
  void appLoadReplacing() { replacing_ = view_ != nullptr && webkit_web_view_is_loading(view_); }
  const std::string& uncommittedUrl() const { return uncommittedUrl_; }
  // Starts a search with `start` and waits for WebKit's count of matches.
  Task<Result<int>> find(std::function<void(WebKitFindController*)> start);
  // Moves to the next or previous match; answers the last search's count.
  Task<Result<int>> step(std::function<void(WebKitFindController*)> start);
  std::string lastFindText;
  int lastFindCount = 0;

  // Popups of this view, kept until they close.
  std::vector<std::shared_ptr<ViewCore>> popups;
  GtkWidget* popupWindow = nullptr;
  bool popupReady = false;
  std::optional<NewWindowHandling> popupAnswer;
  // The page script every frame of this view gets (a popup gets its tab's).
  std::string pageScript;

 private:
  // view_core.cpp: loads, history, the page's process.
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer) noexcept;
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) noexcept;
  static void onResourceLoadStarted(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer) noexcept;
  static void onResourceFailed(WebKitWebResource*, GError*, gpointer) noexcept;
  static void onHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer) noexcept;
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) noexcept;
  void reportFinished();
  // navigation_decisions.cpp
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer) noexcept;
  gboolean decideAction(WebKitPolicyDecision* decision);
  gboolean decideResponse(WebKitPolicyDecision* decision);
  Task<void> decideNavigation(WebKitPolicyDecision* decision, NavigationRequest request);
  // A popup's navigation whose frame is not known: its main frame's when
  // the popup has no frames at all.
  Task<void> decideInPopup(WebKitPolicyDecision* decision, NavigationRequest request, FrameClassifier::Decision d);
  // Answers a popup's held opening navigation, once the app has answered
  // the window: taken over, it loads nothing; left to the engine, it goes to
  // the policy like any main-frame navigation.
  void releaseOpening();
  // popups.cpp
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept;
  static void onReadyToShow(WebKitWebView*, gpointer) noexcept;
  static void onClose(WebKitWebView*, gpointer) noexcept;
  Task<void> decideNewWindow(std::shared_ptr<ViewCore> popup, NewWindowRequest request);
  void showPopupIfAnswered();
  void updatePopupTitle();
  static void onPopupUri(GObject*, GParamSpec*, gpointer) noexcept;
  // page_messages.cpp: permissions, notifications, frame hints, the script
  // bridge.
  static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest*, gpointer) noexcept;
  static void onHint(WebKitUserContentManager*, JSCValue*, gpointer) noexcept;
  static gboolean onBridgeCall(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer) noexcept;
  static gboolean onShowNotification(WebKitWebView*, WebKitNotification*, gpointer) noexcept;
  static void onNotificationClosed(WebKitNotification*, gpointer) noexcept;
  Task<void> answerPermission(WebKitPermissionRequest* request, PermissionRequest what);
  Task<void> answerBridge(WebKitScriptMessageReply* reply, JSCContext* context, std::string name, ScriptCall call);
  // page_find.cpp
  static void onFoundText(WebKitFindController*, guint count, gpointer) noexcept;
  static void onFailedToFindText(WebKitFindController*, gpointer) noexcept;
  void answerFind(Result<int> count);

  WebKitProfile& profile_;
  BrowserViewEvents events_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  bool isPopup_ = false;
  // WebKit ends a failed load with "finished" too; for the app a load
  // either finishes or fails.
  bool loadFailed_ = false;
  std::string provisionalUrl_;  // the newest navigation that may be the main frame's
  bool reloading_ = false;      // the newest main-frame navigation is a reload
  // A load that the app's newer one replaced has not finished: its end is
  // not reported, unless the newer one is refused before it starts.
  bool replacing_ = false;
  bool finishOwed_ = false;
  std::string uncommittedUrl_;  // the main-frame load under way, until it commits
  FrameClassifier classifier_;
  // Shared with this view's popups: a popup's page reaches its tab's.
  std::shared_ptr<std::map<std::string, ScriptHandler>> handlers_ =
      std::make_shared<std::map<std::string, ScriptHandler>>();
  // A popup's first navigation, held until the app has answered the window.
  std::string openingUrl_;
  WebKitPolicyDecision* heldOpening_ = nullptr;
  NavigationRequest heldOpeningRequest_;
  // The origin of the frame that opened this popup, once known.
  std::string openerOrigin_;
  std::shared_ptr<WebKitController> controller_;
  std::weak_ptr<ViewCore> parent_;
  // Searches waiting for their count, oldest first: WebKit answers every
  // search exactly once, in the order they were made.
  std::deque<Resolver<Result<int>>> findWaiters_;
  TaskScope tasks_;
};

// A content manager with the app's scripts for every frame.
WebKitUserContentManager* newContentManager(const std::string& pageScript);
// Downloads a view starts find their view's record through this.
void registerLiveView(WebKitWebView* view, const std::shared_ptr<ViewCore>& core);

}  // namespace orvia::webkit::detail
