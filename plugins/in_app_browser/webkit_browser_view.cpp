/*
 * Runs browser tabs on WebKitGTK: a profile owns the network session and makes tabs, each tab has
 * a record that owns its view, and the app steers it through a controller that holds the record
 * weakly. Engine signals enter the record's static handlers; where the app has to answer, the
 * handler keeps a reference on the engine's object, returns at once and leaves the rest to a task.
 * For loads the app starts, the classifier is told first and WebKit second, so that the policy
 * signal that follows can be recognised. A global map links tab views to their records, for
 * downloads and for sharing a web process. The view exists only between attach and detach, and the
 * controller checks for it before use.
 */
#include "plugins/in_app_browser/webkit_browser_view.h"

#include <jsc/jsc.h>

#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "app/platform/glib/gio_awaitable.h"
#include "app/platform/log.h"
#include "app/platform/task.h"
#include "plugins/in_app_browser/engine_downloads.h"
#include "plugins/in_app_browser/frame_classifier.h"
#include "plugins/in_app_browser/page_scripts.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit {
namespace {



class ViewCore;

// The controller the app holds; it outlives the view and then fails.
class WebKitController final : public BrowserViewController {
 public:
  explicit WebKitController(std::weak_ptr<ViewCore> core) : core_(std::move(core)) {}
  Task<Status> loadUrl(std::string url, Headers headers) override;
  Task<Status> reload() override;
  Task<Status> goBack() override;
  Task<Status> goForward() override;
  Task<bool> canGoBack() override;
  Task<bool> canGoForward() override;
  Task<std::optional<std::string>> currentUrl() override;
  Task<Result<ScriptValue>> runScript(std::string script) override;
  void addScriptHandler(std::string name, ScriptHandler handler) override;
  Task<Status> pauseTimers() override;
  Task<Result<double>> zoomLevel() override;
  Task<Status> setZoomLevel(double level) override;
  Task<Result<int>> findText(std::string text) override;
  Task<Result<int>> findNext() override;
  Task<Result<int>> findPrevious() override;
  Task<Status> findFinish() override;

 private:
  // Weak, because the record owns its controller and the app may keep the controller long after
  // the tab: a shared pointer here would keep both alive for good.
  std::weak_ptr<ViewCore> core_;
};

// Everything one WebKitWebView needs; shared with its controller weakly.
class ViewCore : public std::enable_shared_from_this<ViewCore> {
 public:
  ViewCore(WebKitProfile& profile, BrowserViewEvents events) : profile_(profile), events_(std::move(events)),
                                                               tasks_(profile.executor()) {}
  // Covers a record that nobody detached, such as a popup dropped from its parent's list. After an
  // explicit detach there is nothing left for it to release.
  ~ViewCore() { detach(); }

  void attach(WebKitWebView* view, WebKitUserContentManager* manager, bool isPopup);
  void detach();

  WebKitWebView* view() const { return view_; }
  FrameClassifier& classifier() { return classifier_; }
  Executor& executor() { return profile_.executor(); }
  std::map<std::string, ScriptHandler>& handlers() { return handlers_; }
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
  void engineDownloadStarted(WebKitDownload* download, const std::string& url);
  // The app starts a load; one under way will be cancelled for it.
  void appLoadReplacing() { replacing_ = view_ != nullptr && webkit_web_view_is_loading(view_); }
  const std::string& uncommittedUrl() const { return uncommittedUrl_; }
  // Starts a search with `start` and waits for WebKit's count of matches.
  Task<Result<int>> find(std::function<void(WebKitFindController*)> start);
  // Moves to the next or previous match; answers the last search's count.
  Task<Result<int>> step(std::function<void(WebKitFindController*)> start);
  // Text of the last search. An empty one tells step that there is nothing to go on from, and a
  // search that ends late compares its own text with it to see whether a newer one has taken over.
  std::string lastFindText;
  // Total of that search, kept because the engine's answer to a step is not the total.
  int lastFindCount = 0;

  // Popups of this view, kept until they close.
  std::vector<std::shared_ptr<ViewCore>> popups;
  // Null until the popup is put on show, which is how showPopupIfAnswered knows not to make a
  // second window.
  GtkWidget* popupWindow = nullptr;
  // WebKit's half of the condition for showing a popup. The app's half is popupAnswer, and the two
  // can arrive in either order.
  bool popupReady = false;
  // Empty while the app has not decided. An empty optional compares unequal to NotHandled, so an
  // undecided popup stays hidden without a test of its own.
  std::optional<NewWindowHandling> popupAnswer;

 private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer) noexcept;
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer) noexcept;
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) noexcept;
  static void onResourceLoadStarted(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer) noexcept;
  static void onResourceFailed(WebKitWebResource*, GError*, gpointer) noexcept;
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept;
  static void onReadyToShow(WebKitWebView*, gpointer) noexcept;
  static void onClose(WebKitWebView*, gpointer) noexcept;
  static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest*, gpointer) noexcept;
  static void onHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer) noexcept;
  static void onHint(WebKitUserContentManager*, JSCValue*, gpointer) noexcept;
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) noexcept;
  static gboolean onBridgeCall(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer) noexcept;
  static void onFoundText(WebKitFindController*, guint count, gpointer) noexcept;
  static void onFailedToFindText(WebKitFindController*, gpointer) noexcept;
  void answerFind(Result<int> count);

  Task<void> decideNavigation(WebKitPolicyDecision* decision, NavigationRequest request);
  Task<void> decideNewWindow(std::shared_ptr<ViewCore> popup, std::string url);
  Task<void> answerPermission(WebKitPermissionRequest* request, PermissionRequest what);
  Task<void> answerBridge(WebKitScriptMessageReply* reply, JSCContext* context, std::string name, ScriptCall call);
  void showPopupIfAnswered();
  void reportFinished();

  // Held by reference: the profile has to outlive every record made from it, since the executor is
  // reached through it too.
  WebKitProfile& profile_;
  // Each record has its own copy, so onCreate can blank some callbacks of a popup without touching
  // those of its tab.
  BrowserViewEvents events_;
  // An owned reference from attach to detach, and null outside that span. The controller takes
  // null to mean that the tab is closed, even if the record itself is still held by a waiting
  // call.
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  bool isPopup_ = false;
  // WebKit ends a failed load with "finished" too; for the app a load
  // either finishes or fails.
  bool loadFailed_ = false;
  std::string provisionalUrl_;  // the newest navigation that may be the main frame's
  bool reloading_ = false;     // the newest main-frame navigation is a reload
  // A load that the app's newer one replaced has not finished: its end is
  // not reported, unless the newer one is refused before it starts.
  bool replacing_ = false;
  bool finishOwed_ = false;
  std::string uncommittedUrl_;  // the main-frame load under way, until it commits
  // Told of the app's loads, of hints from the frame script and of load ends; asked at a
  // navigation action which frame it belongs to.
  FrameClassifier classifier_;
  std::map<std::string, ScriptHandler> handlers_;
  std::shared_ptr<WebKitController> controller_;
  // Set for popups only. Weak, because the parent's popups list owns this record and a shared
  // pointer back would make a cycle.
  std::weak_ptr<ViewCore> parent_;
  // Searches waiting for their count, oldest first: WebKit answers every
  // search exactly once, in the order they were made.
  std::deque<Resolver<Result<int>>> findWaiters_;
  // Holds the tasks that wait for the app's answers. detach cancels them before it lets go of the
  // view they work on.
  TaskScope tasks_;

  friend class WebKitTabView;
};

// Connects the handlers with a raw `this`, so detach has to run before the record's memory goes.
// ref_sink turns the floating reference of a new widget into an owned one; the manager is a plain
// object and gets a second reference beside the caller's.
void ViewCore::attach(WebKitWebView* view, WebKitUserContentManager* manager, bool isPopup) {
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
  manager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
  isPopup_ = isPopup;
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(onResourceLoadStarted), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(onPermission), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(onHistoryChanged), this);
  g_signal_connect(manager_, "script-message-received::orviaFrameHint", G_CALLBACK(onHint), this);
  g_signal_connect(manager_, "script-message-with-reply-received::orviaBridge", G_CALLBACK(onBridgeCall), this);
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  g_signal_connect(finder, "found-text", G_CALLBACK(onFoundText), this);
  g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(onFailedToFindText), this);
  // The order matters: with the signals connected first, a message sent right after registration
  // finds its listener. The names registered here have to match the details written after `::` in
  // the two signals above.
  webkit_user_content_manager_register_script_message_handler(manager_, kHintHandler, kPrivateWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kBridgeHandler, kPrivateWorld);
  if (isPopup) {
    // Only a popup waits to be shown or is dropped when its page closes it, so a tab's view
    // connects neither signal.
    g_signal_connect(view_, "ready-to-show", G_CALLBACK(onReadyToShow), this);
    g_signal_connect(view_, "close", G_CALLBACK(onClose), this);
  }
}

// Ends the record's life with the view, and does no harm when repeated because each pointer is
// nulled once released. Cancelling the tasks comes first: they hold references on decisions and
// requests and would otherwise go on with a view that is being taken apart. Searches still in the
// queue are answered with an error, so their callers do not wait for ever.
void ViewCore::detach() {
  tasks_.cancelAll();
  popups.clear();
  if (view_ != nullptr) {
    // Disconnecting by data removes just the handlers connected with this record's pointer. The
    // list and the finder are fetched from the view, so this has to come before the view's
    // reference is dropped.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
    if (popupWindow != nullptr) {
      // The window has the view as its child and lets go of it when destroyed. Our own reference
      // keeps the view valid until the unref below.
      gtk_window_destroy(GTK_WINDOW(popupWindow));
      popupWindow = nullptr;
    }
    g_object_unref(view_);
    view_ = nullptr;
  }
  if (manager_ != nullptr) {
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_object_unref(manager_);
    manager_ = nullptr;
  }
  // No answer will come for searches still waiting.
  for (auto waiters = std::exchange(findWaiters_, {}); auto& w : waiters) w.resolve(Error{"the browser view is gone"});
}

// ---- Navigation decisions ---------------------------------------------------

gboolean ViewCore::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) noexcept {
  // Returning FALSE leaves the decision to WebKit's default; TRUE promises an answer later,
  // through the decision kept by reference. A navigation action goes to the policy when it counts
  // as the main frame's. A web navigation that does not is noted and let through to its response,
  // where WebKit says for certain which frame it is.
  auto* core = static_cast<ViewCore*>(data);
  try {
    const auto now = core->executor().now();
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      FrameClassifier::Decision d;
      d.url = text(webkit_uri_request_get_uri(request));
      d.method = text(webkit_uri_request_get_http_method(request));
      if (d.method.empty()) d.method = "GET";
      d.isRedirect = webkit_navigation_action_is_redirect(action);
      const auto navigationType = webkit_navigation_action_get_navigation_type(action);
      d.isBackForward = navigationType == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
      // Main is put to the policy now. Sub and Unknown wait for the response, but Unknown still
      // counts as a possible main-frame load when provisionalUrl_ and reloading_ are set below.
      FrameKind kind = core->classifier_.classify(d, now);
      // No response will ever come for these: decided now, as the main
      // frame's unless a sub-frame is known to ask.
      const bool webScheme = isWebScheme(d.url);
      if (!webScheme && kind == FrameKind::Unknown) kind = FrameKind::Main;
      // WebKit names a page-started load's URL only once it commits; the
      // app's load-start event names it from here.
      if (kind != FrameKind::Sub) {
        // Stored for Unknown as well, since it may prove to be the main frame's. The next such
        // action overwrites it, and the load-started event takes it out.
        core->provisionalUrl_ = d.url;
        core->reloading_ = navigationType == WEBKIT_NAVIGATION_TYPE_RELOAD;
      }
      if (kind != FrameKind::Main) {
        if (!webScheme) return FALSE;
        // Not provably the main frame's: let it go; the response settles it.
        core->classifier_.noteInFlight(d.url, FrameKind::Unknown, now);
        return FALSE;
      }
      // Noted as Main so that the response to the same URL is recognised as one already handled as
      // the main frame's, and the policy is not asked a second time.
      if (!d.isRedirect && webScheme) core->classifier_.noteInFlight(d.url, FrameKind::Main, now);
      if (!core->events_.beforeNavigation) return FALSE;
      NavigationRequest navigation;
      navigation.url = d.url;
      navigation.headers = headersOf(request);
      navigation.frame = FrameKind::Main;
      navigation.method = d.method;
      navigation.isRedirect = d.isRedirect;
      navigation.userGesture = webkit_navigation_action_is_user_gesture(action);
      navigation.controller = core->controller_;
      // The task starts after this signal has returned, so the decision needs a reference of its
      // own. decideNavigation takes it over and releases it.
      g_object_ref(decision);
      core->run(core->decideNavigation(decision, std::move(navigation)), "beforeNavigation");
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const std::string url = text(webkit_uri_request_get_uri(request));
      const bool main = webkit_response_policy_decision_is_main_frame_main_resource(response);
      // Two cases: a main-frame load noted as Main at its action passes here without a question. A
      // frame's load noted as Unknown fails the test below and goes to the policy, now marked as
      // Sub because WebKit says it is not the main resource.
      const auto before = core->classifier_.takeInFlight(url);
      if (main && before == FrameKind::Main) return FALSE;
      if (!core->events_.beforeNavigation) return FALSE;
      // Put to the policy now, with the frame WebKit reports for certain and
      // what it knows of the answer: whether to show it or save it is the
      // app's call.
      WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
      // There may be no headers, for instance when the answer did not come over HTTP, so the
      // pointer is tested before Content-Disposition is read.
      SoupMessageHeaders* responseHeaders = webkit_uri_response_get_http_headers(answer);
      ResponseInfo info;
      info.status = static_cast<int>(webkit_uri_response_get_status_code(answer));
      info.mimeType = text(webkit_uri_response_get_mime_type(answer));
      if (const char* disposition = responseHeaders != nullptr
                                        ? soup_message_headers_get_one(responseHeaders, "Content-Disposition")
                                        : nullptr)
        info.contentDisposition = disposition;
      info.engineCanShow = webkit_response_policy_decision_is_mime_type_supported(response);
      NavigationRequest navigation;
      navigation.url = url;
      navigation.headers = headersOf(request);
      navigation.frame = main ? FrameKind::Main : FrameKind::Sub;
      navigation.method = text(webkit_uri_request_get_http_method(request));
      if (navigation.method.empty()) navigation.method = "GET";
      navigation.controller = core->controller_;
      // A filled response is also the mark by which decideNavigation tells this second stage from
      // the first, and only here does a Download answer start a download.
      navigation.response = std::move(info);
      g_object_ref(decision);
      core->run(core->decideNavigation(decision, std::move(navigation)), "beforeNavigation");
      return TRUE;
    }
  } catch (const std::exception& e) {
    debugLog(std::string("Navigation decision failed: ") + e.what());
  }
  return FALSE;  // new-window actions: "create" follows
}

// Finishes what onDecidePolicy began, one answer for one decision: Cancel ignores it, Download at
// a response turns it into a download, and the rest lets it go on. A Download answer given before
// there is a response falls into that last group.
Task<void> ViewCore::decideNavigation(WebKitPolicyDecision* decision, NavigationRequest request) {
  // The decision is released in every outcome, also when this view goes.
  std::unique_ptr<WebKitPolicyDecision, void (*)(WebKitPolicyDecision*)> hold(
      decision, [](WebKitPolicyDecision* d) { g_object_unref(d); });
  NavigationDecision answer = NavigationDecision::Allow;
  try {
    answer = co_await events_.beforeNavigation(std::move(request));
  } catch (const std::exception& e) {
    debugLog(std::string("Navigation policy failed: ") + e.what());
  }
  const bool atResponse = request.response.has_value();
  if (answer == NavigationDecision::Cancel) {
    webkit_policy_decision_ignore(decision);
    // Pays a finish held back in onLoadFailed. Say A was loading, the app asked for B, A was
    // cancelled for it and the policy now refuses B: no load will start to end the wait, so the
    // app is told here that loading is over. Clearing the flag in the same step keeps it to one
    // report.
    if (!atResponse && request.frame == FrameKind::Main && std::exchange(finishOwed_, false)) reportFinished();
  } else if (answer == NavigationDecision::Download && atResponse) {
    webkit_policy_decision_download(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
}

// ---- Loads ------------------------------------------------------------------

void ViewCore::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  // The flags describe one load and are reset when the next one starts. For a load that works the
  // app hears a start and a finish; for one that fails, onLoadFailed has already spoken and the
  // finish is dropped.
  auto* core = static_cast<ViewCore*>(data);
  try {
    const std::string uri = text(webkit_web_view_get_uri(view));
    if (event == WEBKIT_LOAD_STARTED) {
      core->loadFailed_ = false;
      core->replacing_ = false;
      core->finishOwed_ = false;
      // The newest navigation that may be the main frame's is preferred to the view's URL, which
      // can still be the old page's. With A on show and B decided, B is reported; with nothing
      // stored, the view's URL is used.
      const std::string started = core->provisionalUrl_.empty() ? uri : std::exchange(core->provisionalUrl_, {});
      // Kept until the load commits or finishes, so that a reload in between can ask for this page
      // and not for the one before it.
      core->uncommittedUrl_ = started;
      if (core->events_.onLoadStarted) core->events_.onLoadStarted(started);
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      core->uncommittedUrl_.clear();
      // A reload leaves the history list as it was; it is still a visit.
      if (std::exchange(core->reloading_, false) && core->events_.onHistoryUpdated && core->controller_)
        core->events_.onHistoryUpdated(*core->controller_, uri, true);
    } else if (event == WEBKIT_LOAD_FINISHED) {
      core->uncommittedUrl_.clear();
      core->classifier_.mainLoadEnded();
      // The exchange drops exactly one finish, the one that belongs to the failure, and leaves the
      // flag clear.
      if (std::exchange(core->loadFailed_, false)) return;
      core->reportFinished();
    }
  } catch (const std::exception& e) {
    debugLog(std::string("Load event handler failed: ") + e.what());
  }
}

// Also called from decideNavigation for a finish still owed, so it reads the URL from the view
// itself: what counts is the page the view has now. With no URL the app gets an empty optional,
// not an empty string.
void ViewCore::reportFinished() {
  if (!events_.onLoadFinished || !controller_ || view_ == nullptr) return;
  const std::string uri = text(webkit_web_view_get_uri(view_));
  std::optional<std::string> url;
  if (!uri.empty()) url = uri;
  events_.onLoadFinished(*controller_, url);
}

// Sorts the failed main load into real errors, which the app hears of, and ends that are no error.
// WebKit sends its finish after this, so loadFailed_ is set just where that finish must not be
// reported.
gboolean ViewCore::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  try {
    core->classifier_.mainLoadEnded();
    // A link that became a download, a navigation the policy cancelled at
    // its response, or a load replaced by a newer one: none is a network
    // error.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
      // Of the ends that are no error, only a cancellation caused by the app's own newer load
      // holds the finish back. After a link that became a download, for example, loadFailed_ is
      // left alone and the finish can still be reported, so the app's loading state ends.
      if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
          std::exchange(core->replacing_, false)) {
        core->loadFailed_ = true;
        core->finishOwed_ = true;
      }
      return TRUE;
    }
    core->loadFailed_ = true;
    if (core->events_.onLoadError)
      core->events_.onLoadError({text(uri), FrameKind::Main, error != nullptr ? error->message : "error"});
  } catch (const std::exception& e) {
    debugLog(std::string("Load error handler failed: ") + e.what());
  }
  return TRUE;  // no WebKit error page: the app shows its own
}

void ViewCore::onResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                     gpointer data) noexcept {
  try {
    // The main document has load-failed for its errors, and a second report from here would double
    // them.
    if (resource == webkit_web_view_get_main_resource(view)) return;
    // A resource can fail after its tab has closed: it holds the view's
    // record weakly, never the record itself.
    auto* weak = new std::weak_ptr<ViewCore>(static_cast<ViewCore*>(data)->weak_from_this());
    // The weak pointer lives on the heap because the closure takes a plain pointer. The destroy
    // notify deletes it when the resource or the handler goes, whether or not the resource ever
    // failed.
    g_signal_connect_data(resource, "failed", G_CALLBACK(onResourceFailed), weak,
                          [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<ViewCore>*>(p); },
                          GConnectFlags(0));
  } catch (...) {
  }
}

void ViewCore::onResourceFailed(WebKitWebResource* resource, GError* error, gpointer data) noexcept {
  try {
    // The shared pointer from lock keeps the record alive for the rest of this call. view_ is
    // tested as well, because a detached record can still be held by a waiting controller call.
    const auto core = static_cast<std::weak_ptr<ViewCore>*>(data)->lock();
    if (!core || core->view_ == nullptr) return;
    // Cancelled requests are ordinary, for instance when the user leaves a page that is still
    // loading, and are not reported.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
    if (core->events_.onLoadError)
      core->events_.onLoadError(
          {text(webkit_web_resource_get_uri(resource)), FrameKind::Sub, error != nullptr ? error->message : "error"});
  } catch (...) {
  }
}

// Reports a change of the history list. reloading_ is read and cleared together, so the reload
// mark applies to one report and the next change counts as a plain visit.
void ViewCore::onHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  try {
    if (core->events_.onHistoryUpdated && core->controller_)
      core->events_.onHistoryUpdated(*core->controller_, text(webkit_web_view_get_uri(core->view_)),
                                     std::exchange(core->reloading_, false));
  } catch (...) {
  }
}

void ViewCore::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  try {
    // Whatever was loading died with the process: no load of it will end.
    core->classifier_.mainLoadEnded();
    // Clears what the dead load left behind. Otherwise the next start could be announced under the
    // old provisionalUrl_, or an ordinary visit be reported as a reload.
    core->loadFailed_ = false;
    core->provisionalUrl_.clear();
    core->reloading_ = false;
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded memory limit"
                                                                             : "terminated";
    if (core->events_.onProcessTerminated) core->events_.onProcessTerminated(why);
  } catch (const std::exception& e) {
    debugLog(std::string("Process termination handler failed: ") + e.what());
  } catch (...) {
  }
}

// ---- New windows ------------------------------------------------------------

GtkWidget* ViewCore::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) noexcept {
  // Runs in two halves: this one builds the popup and returns it, and decideNewWindow asks the app
  // afterwards. A null return tells WebKit that no window was made.
  auto* core = static_cast<ViewCore*>(data);
  try {
    const std::string url = text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    // The engine's default is a popup of the same profile. It is made now,
    // because WebKit wants it at once, and shown only if the app does not
    // take the request over.
    auto popup = std::make_shared<ViewCore>(core->profile_, core->events_);
    // The tab owns its popups through the popups list, so the way back is weak.
    popup->parent_ = core->weak_from_this();
    auto* popupView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings",
                                                   webkit_web_view_get_settings(view), "user-content-manager",
                                                   webkit_web_view_get_user_content_manager(view), nullptr));
    popup->attach(popupView, webkit_web_view_get_user_content_manager(view), true);
    popup->setController(std::make_shared<WebKitController>(popup));
    popup->classifier_.appLoadStarting(url, core->executor().now());  // its opening load is its main frame's
    // Popup events are the policy's only; the tab's record follows its own view.
    popup->events_.onLoadStarted = nullptr;
    // These are blanked in the popup's own copy. The callbacks left in place, such as
    // beforeNavigation and onPermissionRequest, still ask the app about the popup.
    popup->events_.onLoadFinished = nullptr;
    popup->events_.onLoadError = nullptr;
    popup->events_.onHistoryUpdated = nullptr;
    popup->events_.onProcessTerminated = nullptr;
    // This list is what keeps the popup alive after this call and after the decision task. onClose
    // takes the popup out again.
    core->popups.push_back(popup);
    if (core->events_.onNewWindow) {
      core->run(core->decideNewWindow(popup, url), "onNewWindow");
    } else {
      // With no handler nobody will answer, so the engine's default is recorded at once and the
      // popup waits only for ready-to-show.
      popup->popupAnswer = NewWindowHandling::NotHandled;
    }
    // WebKit takes its own reference; ours stays with the popup's record.
    return GTK_WIDGET(g_object_ref(popupView));
  } catch (const std::exception& e) {
    debugLog(std::string("New window failed: ") + e.what());
    return nullptr;
  }
}

// Asks the app who takes the window and records the answer in the popup. The popup is passed as a
// shared pointer, so its record outlasts the wait even if its page closes it meanwhile; view_ is
// then tested before use.
Task<void> ViewCore::decideNewWindow(std::shared_ptr<ViewCore> popup, std::string url) {
  // Runs once "create" has returned: WebKit has the popup by now.
  NewWindowHandling answer = NewWindowHandling::Handled;
  // The answer starts as Handled, so a policy that throws leaves the window unopened.
  try {
    answer = co_await events_.onNewWindow(url);
  } catch (const std::exception& e) {
    debugLog(std::string("New window policy failed: ") + e.what());
  }
  popup->popupAnswer = answer;
  if (answer == NewWindowHandling::Handled) {
    // Never shown; closing it releases it (see onClose).
    if (popup->view_ != nullptr) {
      webkit_web_view_stop_loading(popup->view_);
      // Leads to the close signal, and onClose then drops the popup from the parent's list.
      // Loading is stopped first, so that the hidden page fetches nothing more while it goes.
      webkit_web_view_try_close(popup->view_);
    }
    co_return;
  }
  popup->showPopupIfAnswered();
}

// Records that WebKit is ready and tries to show the popup. If the app has not answered yet
// nothing happens here, and decideNewWindow tries again.
void ViewCore::onReadyToShow(WebKitWebView*, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  core->popupReady = true;
  core->showPopupIfAnswered();
}

// Called from both sides, by WebKit's readiness and by the app's answer; the first call finds one
// condition unmet and returns, and the second makes the window.
void ViewCore::showPopupIfAnswered() {
  if (!popupReady || popupAnswer != NewWindowHandling::NotHandled || popupWindow != nullptr || view_ == nullptr)
    return;
  popupWindow = gtk_window_new();
  WebKitWindowProperties* props = webkit_web_view_get_window_properties(view_);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(props, &geometry);
  // Width and height fall back separately: a page that asked for a width of 400 and no height gets
  // 400 by 600.
  gtk_window_set_default_size(GTK_WINDOW(popupWindow), geometry.width > 0 ? geometry.width : 800,
                              geometry.height > 0 ? geometry.height : 600);
  gtk_window_set_title(GTK_WINDOW(popupWindow), "ORVIA Aula Virtual");
  gtk_window_set_child(GTK_WINDOW(popupWindow), GTK_WIDGET(view_));
  gtk_window_present(GTK_WINDOW(popupWindow));
}

// Handles both a page that closes its own popup and the closing in decideNewWindow. The list may
// hold the last reference, and dropping it here would take the view apart inside its own signal;
// the posted closure keeps `self` until the handler has returned. If the parent is gone there is
// no list left to clean.
void ViewCore::onClose(WebKitWebView*, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  if (auto parent = core->parent_.lock()) {
    // Deferred: the signal is still running on this view.
    auto self = core->shared_from_this();
    parent->executor().post([parent, self] { std::erase(parent->popups, self); });
  }
}

// ---- Permissions, hints, bridge ---------------------------------------------

gboolean ViewCore::onPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) noexcept {
  // Translates WebKit's request types into the resource names the app's policy knows. TRUE says
  // the answer will come later, from answerPermission; a failure in here returns FALSE and leaves
  // the request to WebKit.
  auto* core = static_cast<ViewCore*>(data);
  try {
    PermissionRequest what;
    what.origin = originOf(text(webkit_web_view_get_uri(view)));
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
      what.resources = {"geolocation"};
    } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // One request can cover several devices, so these tests are not exclusive: a page that wants
      // picture and sound gives camera and microphone, in that order.
      if (webkit_user_media_permission_is_for_video_device(media)) what.resources.emplace_back("camera");
      if (webkit_user_media_permission_is_for_audio_device(media)) what.resources.emplace_back("microphone");
      if (webkit_user_media_permission_is_for_display_device(media)) what.resources.emplace_back("display");
    } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
      what.resources = {"notifications"};
    } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
      what.resources = {"clipboard"};
    } else {
      // Kinds without a name here are still put to the app, under a common label.
      what.resources = {"other"};
    }
    // Keeps the request alive until the task has run; answerPermission releases this reference.
    g_object_ref(request);
    core->run(core->answerPermission(request, std::move(what)), "permission");
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// Denial is the starting point: with no handler, or with one that throws, grant stays false. The
// owner object releases the request also when the task is cancelled during the wait.
Task<void> ViewCore::answerPermission(WebKitPermissionRequest* request, PermissionRequest what) {
  std::unique_ptr<WebKitPermissionRequest, void (*)(WebKitPermissionRequest*)> hold(
      request, [](WebKitPermissionRequest* r) { g_object_unref(r); });
  bool grant = false;
  try {
    if (events_.onPermissionRequest) grant = co_await events_.onPermissionRequest(std::move(what));
  } catch (...) {
  }
  if (grant) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
}

// Feeds the classifier with what the frame script reports about a coming navigation. A hint
// without a URL cannot be matched to a navigation and is dropped.
void ViewCore::onHint(WebKitUserContentManager*, JSCValue* value, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  try {
    const std::string url = jsString(value, "url");
    const std::string method = jsString(value, "method");
    const std::string frame = jsString(value, "frame");
    if (url.empty()) return;
    if (jsBool(value, "withdraw")) {
      // Takes back a hint given earlier for the same URL and method, so that it does not go on to
      // mark some other navigation.
      core->classifier_.withdrawHint(url, method);
    } else {
      // Any frame text other than "main", an empty one included, counts as a sub-frame's.
      core->classifier_.addHint(url, method,
                                frame == "main" ? FrameClassifier::Hint::Main : FrameClassifier::Hint::Sub,
                                core->executor().now());
    }
  } catch (...) {
  }
}

gboolean ViewCore::onBridgeCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) noexcept {
  // Unpacks a script's call and leaves the answer to a task. TRUE tells WebKit that the reply
  // comes later, which is why the reply object is referenced below.
  auto* core = static_cast<ViewCore*>(data);
  try {
    const std::string name = jsString(value, "name");
    ScriptCall call;
    call.callerOrigin = jsString(value, "origin");
    // Parsing with exceptions off gives a discarded value for bad JSON. That is no array, so the
    // handler is called without arguments.
    const auto args = nlohmann::json::parse(jsString(value, "args"), nullptr, false);
    if (args.is_array()) {
      // Each argument is passed on as JSON text of its own: [1,"a"] becomes the two strings 1 and
      // "a", the second with its quotes.
      for (const auto& a : args) call.argumentsJson.push_back(a.dump());
    }
    webkit_script_message_reply_ref(reply);
    // The result has to be built in the caller's script context, so this is kept alive beside the
    // reply until answerBridge is done.
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    core->run(core->answerBridge(reply, context, name, std::move(call)), "scriptHandler " + name);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

Task<void> ViewCore::answerBridge(WebKitScriptMessageReply* reply, JSCContext* context, std::string name,
                                  ScriptCall call) {
  // Both references taken in onBridgeCall are owned from here on and released when the coroutine
  // ends or is destroyed.
  std::unique_ptr<WebKitScriptMessageReply, void (*)(WebKitScriptMessageReply*)> holdReply(
      reply, [](WebKitScriptMessageReply* r) { webkit_script_message_reply_unref(r); });
  std::unique_ptr<JSCContext, void (*)(JSCContext*)> holdContext(context,
                                                                  [](JSCContext* c) { g_object_unref(c); });
  // The script gets null when no handler has that name or the handler throws, so in those cases
  // too its call receives a reply.
  std::string answer = "null";
  if (auto it = handlers_.find(name); it != handlers_.end()) {
    try {
      answer = co_await it->second(std::move(call));
    } catch (const std::exception& e) {
      debugLog("Script handler " + name + " failed: " + e.what());
    }
  }
  JSCValue* result = jsc_value_new_from_json(context, answer.empty() ? "null" : answer.c_str());
  // Text that gives no value is answered with null as well.
  if (result == nullptr) result = jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
}

// ---- Find in page -----------------------------------------------------------

constexpr auto kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// Upper bound on the matches that findText lets WebKit look for in one search.
constexpr guint kMaxFindMatches = 1000;

// Queues a waiter and then starts the search. The waiter goes in first, so that an answer finds it
// however soon it comes. The caller has to check that the view exists, because `start` gets the
// view's own find controller.
Task<Result<int>> ViewCore::find(std::function<void(WebKitFindController*)> start) {
  Async<Result<int>> answer;
  findWaiters_.push_back(answer.resolver());
  start(webkit_web_view_get_find_controller(view_));
  co_return co_await std::move(answer);
}

// Steps go through the same queue as searches, because WebKit answers them with the same signals.
// If a search found 7 matches, a step is answered with the match it moved to and the caller still
// gets 7. An error or a zero is passed on as it is.
Task<Result<int>> ViewCore::step(std::function<void(WebKitFindController*)> start) {
  // WebKit has nothing to go on before a first search.
  if (lastFindText.empty()) co_return 0;
  // It counts only when it searches; a step reports the one match it went to.
  const Result<int> found = co_await find(std::move(start));
  if (!found || found.value() == 0) co_return found;
  co_return lastFindCount;
}

// Gives the count to the oldest waiter, which relies on WebKit answering in order. The waiter
// leaves the queue before it is resolved, so a new search started by its owner meets a queue that
// is already up to date. An answer with nobody waiting is dropped.
void ViewCore::answerFind(Result<int> count) {
  if (findWaiters_.empty()) return;
  auto waiter = std::move(findWaiters_.front());
  findWaiters_.pop_front();
  waiter.resolve(std::move(count));
}

void ViewCore::onFoundText(WebKitFindController*, guint count, gpointer data) noexcept {
  try {
    static_cast<ViewCore*>(data)->answerFind(static_cast<int>(count));
  } catch (...) {
  }
}

// Finding nothing is a result, not an error: the caller gets 0.
void ViewCore::onFailedToFindText(WebKitFindController*, gpointer data) noexcept {
  try {
    static_cast<ViewCore*>(data)->answerFind(0);
  } catch (...) {
  }
}

// ---- Controller -------------------------------------------------------------

Error viewGone() { return Error{"the browser view is gone"}; }

// Success means that the load was handed to WebKit, not that the page arrived; that is reported
// through the load events.
Task<Status> WebKitController::loadUrl(std::string url, Headers headers) {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  // Has to come before the load call: it asks whether the view is loading, and afterwards the
  // answer would be about the new load.
  core->appLoadReplacing();
  // The policy signal for this load asks the classifier whose it is, so the classifier must know
  // the URL beforehand.
  core->classifier().appLoadStarting(url, core->executor().now());
  WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
  SoupMessageHeaders* h = webkit_uri_request_get_http_headers(request);
  for (const auto& [name, value] : headers) {
    // Replaces a header of the same name instead of adding a second one. Requests that are not
    // HTTP can have no header list, hence the null test.
    if (h != nullptr) soup_message_headers_replace(h, name.c_str(), value.c_str());
  }
  webkit_web_view_load_request(core->view(), request);
  g_object_unref(request);
  co_return okStatus();
}

// Has two ways: a page still under way is loaded afresh by its URL, and one that has committed is
// reloaded. With A on show and B not yet committed, this asks for B. The pending URL is copied,
// since the record's field changes as loads start and end.
Task<Status> WebKitController::reload() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  WebKitWebView* view = core->view();
  core->appLoadReplacing();
  // A page that never arrived is not in the history yet, and WebKit would
  // reload the one before it: the page to load again is the one under way.
  if (const std::string pending = core->uncommittedUrl(); !pending.empty() && webkit_web_view_is_loading(view)) {
    core->classifier().appLoadStarting(pending, core->executor().now());
    webkit_web_view_load_uri(view, pending.c_str());
    co_return okStatus();
  }
  // A view that has loaded nothing has no URL, and then there is nothing to announce.
  if (const char* uri = webkit_web_view_get_uri(view)) core->classifier().appLoadStarting(uri, core->executor().now());
  webkit_web_view_reload(view);
  co_return okStatus();
}

Task<Status> WebKitController::goBack() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  core->appLoadReplacing();
  // The URL of the entry is not looked up here, so the classifier is told of a history step and
  // not of an address. goForward does the same.
  core->classifier().appHistoryStepStarting(core->executor().now());
  webkit_web_view_go_back(core->view());
  co_return okStatus();
}

Task<Status> WebKitController::goForward() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  core->appLoadReplacing();
  core->classifier().appHistoryStepStarting(core->executor().now());
  webkit_web_view_go_forward(core->view());
  co_return okStatus();
}

Task<bool> WebKitController::canGoBack() {
  auto core = core_.lock();
  // A closed tab answers false, so the app can ask at any time without an error to handle. The
  // order of the tests matters: each one guards the next.
  co_return core && core->view() != nullptr && webkit_web_view_can_go_back(core->view());
}

Task<bool> WebKitController::canGoForward() {
  auto core = core_.lock();
  co_return core && core->view() != nullptr && webkit_web_view_can_go_forward(core->view());
}

Task<std::optional<std::string>> WebKitController::currentUrl() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return std::nullopt;
  const char* uri = webkit_web_view_get_uri(core->view());
  // A view with no page yet gives the same empty answer as a closed tab.
  if (uri == nullptr) co_return std::nullopt;
  co_return std::string(uri);
}

// Runs the script in the page's own world, since no world name is given, and waits for its result.
// `script` is a parameter and so lives in the coroutine's frame for the whole wait, which is what
// lets the lambda refer to it.
Task<Result<ScriptValue>> WebKitController::runScript(std::string script) {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  WebKitWebView* view = core->view();
  co_return co_await gioAwait<Result<ScriptValue>>(
      [view, &script](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            cancellable, callback, data);
      },
      [](GObject* source, GAsyncResult* result) -> Result<ScriptValue> {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          Error failure{error != nullptr ? error->message : "script failed"};
          g_clear_error(&error);
          return failure;
        }
        // Strings and booleans get kinds of their own and the rest becomes JSON text: an object
        // with a set to 1 gives Other with {"a":1}. For null and undefined `out` stays as it was
        // made.
        ScriptValue out;
        if (jsc_value_is_string(value)) {
          char* s = jsc_value_to_string(value);
          out = {ScriptValue::Kind::Text, text(s), false};
          g_free(s);
        } else if (jsc_value_is_boolean(value)) {
          out = {ScriptValue::Kind::Boolean, "", static_cast<bool>(jsc_value_to_boolean(value))};
        } else if (!jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
          char* json = jsc_value_to_json(value, 0);
          out = {ScriptValue::Kind::Other, text(json), false};
          g_free(json);
        }
        g_object_unref(value);
        return out;
      });
}

void WebKitController::addScriptHandler(std::string name, ScriptHandler handler) {
  // A second handler under the same name replaces the first. If the record is gone nothing is
  // stored and the caller is not told.
  if (auto core = core_.lock()) core->handlers()[std::move(name)] = std::move(handler);
}

Task<Status> WebKitController::pauseTimers() {
  // WebKitGTK offers no call that stops a page's timers. The nearest is
  // what WebKit does by itself: a page whose view is not shown has its
  // timers throttled. Nothing more can be done from here.
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  co_return okStatus();
}

Task<Result<double>> WebKitController::zoomLevel() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  co_return webkit_web_view_get_zoom_level(core->view());
}

// The level is a factor, with 1.0 as the normal size; it is passed to WebKit as it comes.
Task<Status> WebKitController::setZoomLevel(double level) {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  webkit_web_view_set_zoom_level(core->view(), level);
  co_return okStatus();
}

Task<Result<int>> WebKitController::findText(std::string text) {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  // Set before the wait, so that steps and newer searches made meanwhile see this text as the
  // current one.
  core->lastFindText = text;
  const Result<int> found = co_await core->find([&text](WebKitFindController* finder) {
    webkit_find_controller_search(finder, text.c_str(), kFindOptions, kMaxFindMatches);
  });
  // The count is stored only if this is still the latest search. If "a" is waiting when "b" is
  // asked for, the answer for "a" goes to its caller but does not become the total that steps
  // report.
  if (found && core->lastFindText == text) core->lastFindCount = found.value();
  co_return found;
}

Task<Result<int>> WebKitController::findNext() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  co_return co_await core->step([](WebKitFindController* finder) { webkit_find_controller_search_next(finder); });
}

Task<Result<int>> WebKitController::findPrevious() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  co_return co_await core->step([](WebKitFindController* finder) { webkit_find_controller_search_previous(finder); });
}

Task<Status> WebKitController::findFinish() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  // With the text empty, findNext and findPrevious answer 0 without asking WebKit until there is a
  // new search. A search still waiting then no longer matches it and leaves the count at 0.
  core->lastFindText.clear();
  core->lastFindCount = 0;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(core->view()));
  co_return okStatus();
}

// ---- The tab's view ---------------------------------------------------------

class WebKitTabView final : public BrowserView {
 public:
  explicit WebKitTabView(std::shared_ptr<ViewCore> core) : core_(std::move(core)) {}
  // Detaches here and does not wait for the record's destructor: a controller call that is still
  // waiting holds the record too, and the view has to go with the tab all the same.
  ~WebKitTabView() override { core_->detach(); }
  void* nativeWidget() override { return core_->view(); }

 private:
  std::shared_ptr<ViewCore> core_;
};

// One map for all profiles, from tab view to record. It owns neither side: the records are weak,
// and create arranges for the entry to go with the widget. There is no lock, so it belongs to the
// GTK thread.
std::map<WebKitWebView*, std::weak_ptr<ViewCore>>& liveViews() {
  static std::map<WebKitWebView*, std::weak_ptr<ViewCore>> views;
  return views;
}

// A live tab view of `session`'s profile, whose web process a new tab joins.
WebKitWebView* siblingView(WebKitNetworkSession* session) {
  for (const auto& [view, core] : liveViews()) {
    // An entry can outlast its record while something else still holds the widget, so expired ones
    // are passed over. Comparing sessions keeps tabs of different profiles apart.
    if (!core.expired() && webkit_web_view_get_network_session(view) == session) return view;
  }
  return nullptr;
}

}  // namespace

// An empty folder leaves the directories to WebKit's defaults and sets up no cookie file.
// Otherwise data, cache and cookies all go below the folder, so two profiles with different
// folders share none of them.
WebKitProfile::WebKitProfile(Executor& executor, const std::string& profileFolder) : executor_(executor) {
  if (profileFolder.empty()) {
    session_ = webkit_network_session_new(nullptr, nullptr);
  } else {
    const std::string data = profileFolder + "/data";
    const std::string cache = profileFolder + "/cache";
    session_ = webkit_network_session_new(data.c_str(), cache.c_str());
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session_);
    // Cookies survive restarts only when this is set at every start.
    const std::string jar = profileFolder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(cookies, jar.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(session_),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  webkit_network_session_set_itp_enabled(session_, FALSE);
  g_signal_connect(session_, "download-started", G_CALLBACK(onDownloadStarted), this);
}

WebKitProfile::~WebKitProfile() {
  g_clear_object(&warm_);
  // Views can hold the session beyond this object's life, so the handler is removed before our
  // reference goes.
  g_signal_handlers_disconnect_by_data(session_, this);
  g_object_unref(session_);
}

// Starts a web process ahead of the first tab by loading an empty page in a view that is never
// shown. It does nothing if one is waiting already or a live tab of this session has a process to
// share. create uses the view up.
void WebKitProfile::warmUp() {
  if (warm_ != nullptr || siblingView(session_) != nullptr) return;
  warm_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_, nullptr)));
  webkit_web_view_load_uri(warm_, "about:blank");
}

// Chooses who fetches a file. A blob: or data: URL from a known tab goes to the engine if the app
// gave a handler for the destination; other downloads are cancelled here and their URL is passed
// to the app.
void WebKitProfile::onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) noexcept {
  try {
    const std::string url = text(webkit_uri_request_get_uri(webkit_download_get_request(download)));
    WebKitWebView* view = webkit_download_get_web_view(download);
    // A download need not come from a view; the pointer is then null, no entry is found and no
    // event is sent.
    auto it = liveViews().find(view);
    const auto core = it != liveViews().end() ? it->second.lock() : nullptr;
    const bool madeByThePage = g_str_has_prefix(url.c_str(), "blob:") || g_str_has_prefix(url.c_str(), "data:");
    if (madeByThePage && core && core->events().onEngineDownloadDestination) {
      core->engineDownloadStarted(download, url);
      return;
    }
    // The app fetches files itself, with its own naming and dialogs.
    webkit_download_cancel(download);
    if (core) core->downloadStarted(url);
  } catch (...) {
  }
}

void ViewCore::engineDownloadStarted(WebKitDownload* download, const std::string& url) {
  // Captured weakly, because a download can go on after its tab has closed.
  followEngineDownload(download, url, [weak = weak_from_this()]() -> std::shared_ptr<const BrowserViewEvents> {
    const auto core = weak.lock();
    // This pointer shares ownership of the record but points at its events: whoever holds it keeps
    // the whole record alive, and so the callbacks valid. After the tab's end it is null.
    return core ? std::shared_ptr<const BrowserViewEvents>(core, &core->events()) : nullptr;
  });
}

std::unique_ptr<BrowserView> WebKitProfile::create(const BrowserViewConfig& config, const std::string& initialUrl,
                                                   BrowserViewEvents events) {
  // Sets the tab up in a fixed order, since scripts, settings and process are given to the view
  // when it is made. The manager made here is our own reference, dropped once attach has taken its
  // own.
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // A null world means the page's own script world. Scripts are injected in all frames at the
  // start of the document, before the page's own scripts run.
  auto addScript = [&](const char* source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  };
  // The hint script and one half of the bridge run in the private world, where the message
  // handlers are registered too, so page scripts cannot call those handlers directly. The other
  // half of the bridge and the app's page script run in the page's world.
  addScript(kFrameHintScript, kPrivateWorld);
  addScript(kPrivateBridgeScript, kPrivateWorld);
  addScript(kPageBridgeScript, nullptr);
  if (!config.pageScript.empty()) addScript(config.pageScript.c_str(), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  applySettings(settings, config);
  // Tabs share one web process: an extra tab then costs this app about 55 MB,
  // where a bare WebKit program pays about 92 for a view with a process of
  // its own (README). The price is that a crash of that process ends the
  // page in every tab; each tab recovers by itself, as after any crash.
  WebKitWebView* sibling = siblingView(session_);
  // A live tab comes first and the warmed-up view second. With neither, the view is made from the
  // session and gets a process of its own.
  if (sibling == nullptr) sibling = warm_;
  // A related view takes its session from its sibling, so the session is named only when there is
  // no sibling.
  auto* view = WEBKIT_WEB_VIEW(sibling != nullptr
                                   ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", sibling, "settings", settings,
                                                  "user-content-manager", manager, nullptr)
                                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_, "settings",
                                                  settings, "user-content-manager", manager, nullptr));
  g_object_unref(settings);
  // The process is the tab's now; the empty page has done its work.
  g_clear_object(&warm_);

  auto core = std::make_shared<ViewCore>(*this, std::move(events));
  core->attach(view, manager, false);
  g_object_unref(manager);
  // Comes after make_shared, since the controller needs a weak pointer to a record that is already
  // shared, and before the posted step below, which hands the controller to the app.
  core->setController(std::make_shared<WebKitController>(core));
  liveViews()[core->view()] = core;
  // Removes the map entry when the widget goes. Without it a later view at the same address would
  // meet a stale record.
  g_object_weak_ref(G_OBJECT(core->view()), [](gpointer, GObject* gone) { liveViews().erase(WEBKIT_WEB_VIEW(gone)); },
                    nullptr);

  // The app hears of its controller before anything else, then the view
  // loads the tab's URL.
  std::weak_ptr<ViewCore> weak = core;
  executor_.post([weak, initialUrl] {
    // If the tab was closed before this turn, the app hears nothing and nothing loads. Posting
    // also means that the caller already has its BrowserView when onCreated arrives.
    auto c = weak.lock();
    if (!c || c->view() == nullptr) return;
    if (c->events().onCreated) c->events().onCreated(c->controller());
    c->classifier().appLoadStarting(initialUrl, c->executor().now());
    webkit_web_view_load_uri(c->view(), initialUrl.c_str());
  });
  return std::make_unique<WebKitTabView>(core);
}

// Reads the session's cookies for one URL, as name and value only. `url` stays in the coroutine's
// frame during the wait, so the lambda can refer to it.
Task<Result<std::vector<Cookie>>> WebKitProfile::cookiesFor(std::string url) {
  WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session_);
  co_return co_await gioAwait<Result<std::vector<Cookie>>>(
      [manager, &url](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_cookie_manager_get_cookies(manager, url.c_str(), cancellable, callback, data);
      },
      [](GObject* source, GAsyncResult* result) -> Result<std::vector<Cookie>> {
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        // Failure is told by `error` and not by the list: GLib's empty list is a null pointer, so
        // a URL without cookies gives null too and is answered with an empty vector.
        if (error != nullptr) {
          Error failure{error->message};
          g_clear_error(&error);
          return failure;
        }
        std::vector<Cookie> cookies;
        for (GList* l = list; l != nullptr; l = l->next) {
          auto* cookie = static_cast<SoupCookie*>(l->data);
          cookies.push_back({text(soup_cookie_get_name(cookie)), text(soup_cookie_get_value(cookie))});
        }
        // The list and its cookies are the caller's to free, and their names and values have been
        // read out by now.
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        return cookies;
      });
}

}  // namespace orvia::webkit
