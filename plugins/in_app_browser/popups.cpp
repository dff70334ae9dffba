// New windows a page asks for. WebKit wants the new view at once, so a popup
// of the same profile is made before the app has answered, and shown only
// if the app leaves the request to the engine. Until then nothing loads in
// it: its opening navigation waits for the app's answer, so a window the app
// takes over (a tab, a download, a link for the desktop) is decided once.
#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "app/platform/log.h"
#include "plugins/in_app_browser/page_scripts.h"
#include "plugins/in_app_browser/view_core.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit::detail {

GtkWidget* ViewCore::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  return guarded("New window", static_cast<GtkWidget*>(nullptr), [&]() -> GtkWidget* {
    NewWindowRequest request;
    request.url = text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    request.userGesture = webkit_navigation_action_is_user_gesture(action);
    auto popup = std::make_shared<ViewCore>(core->profile_, core->events_);
    popup->parent_ = core->weak_from_this();
    popup->pageScript = core->pageScript;
    popup->handlers_ = core->handlers_;
    // A content manager of its own: what the popup's frames report reaches
    // the popup's record alone, never its tab's.
    WebKitUserContentManager* manager = newContentManager(core->pageScript);
    auto* popupView =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings",
                                     webkit_web_view_get_settings(view), "user-content-manager", manager, nullptr));
    popup->attach(popupView, manager, true);
    g_object_unref(manager);
    popup->setController(std::make_shared<WebKitController>(popup));
    if (!request.url.empty() && !request.url.starts_with("about:")) popup->openingUrl_ = request.url;
    // Popup events are the policy's only; the tab's record follows its own view.
    popup->events_.onLoadStarted = nullptr;
    popup->events_.onLoadFinished = nullptr;
    popup->events_.onLoadError = nullptr;
    popup->events_.onHistoryUpdated = nullptr;
    popup->events_.onProcessTerminated = nullptr;
    registerLiveView(popupView, popup);
    core->popups.push_back(popup);
    if (core->events_.onNewWindow) {
      core->run(core->decideNewWindow(popup, std::move(request)), "onNewWindow");
    } else {
      popup->popupAnswer = NewWindowHandling::NotHandled;
    }
    // WebKit takes its own reference; ours stays with the popup's record.
    return GTK_WIDGET(g_object_ref(popupView));
  });
}

Task<void> ViewCore::decideNewWindow(std::shared_ptr<ViewCore> popup, NewWindowRequest request) {
  // Runs once "create" has returned: WebKit has the popup by now. Its first
  // document is still the empty one that took the security origin of the
  // frame that opened it, and it stays so while its opening is held: read
  // there, in the adapter's own script world (the opener's scripts can
  // reach that document, not that world), it names the frame that asked.
  if (popup->view_ != nullptr) {
    const Result<ScriptValue> origin = co_await evaluateScript(popup->view_, "self.origin", kPrivateWorld);
    if (origin && origin.value().kind == ScriptValue::Kind::Text) request.openerOrigin = origin.value().text;
    popup->openerOrigin_ = request.openerOrigin;
  }
  NewWindowHandling answer = NewWindowHandling::Handled;
  try {
    answer = co_await events_.onNewWindow(std::move(request));
  } catch (const std::exception& e) {
    debugLog(std::string("New window policy failed: ") + e.what());
  }
  popup->popupAnswer = answer;
  popup->releaseOpening();
  if (answer == NewWindowHandling::Handled) {
    // Never shown; closing it releases it (see onClose).
    if (popup->view_ != nullptr) {
      webkit_web_view_stop_loading(popup->view_);
      webkit_web_view_try_close(popup->view_);
    }
    co_return;
  }
  popup->showPopupIfAnswered();
}

void ViewCore::releaseOpening() {
  if (heldOpening_ == nullptr) return;
  WebKitPolicyDecision* decision = std::exchange(heldOpening_, nullptr);
  NavigationRequest request = std::move(heldOpeningRequest_);
  if (popupAnswer != NewWindowHandling::NotHandled || !events_.beforeNavigation) {
    // Taken over by the app (a tab, a download, a link for the desktop):
    // the popup loads nothing of it.
    if (popupAnswer != NewWindowHandling::NotHandled) {
      webkit_policy_decision_ignore(decision);
    } else {
      webkit_policy_decision_use(decision);
    }
    g_object_unref(decision);
    return;
  }
  // The engine keeps the window: its opening load is its main frame's, and
  // like any other it goes to the policy before its request.
  classifier_.noteInFlight(request.url, FrameKind::Main, executor().now());
  run(decideNavigation(decision, std::move(request)), "beforeNavigation");
}

void ViewCore::onReadyToShow(WebKitWebView*, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  guarded("Popup display", [&] {
    core->popupReady = true;
    core->showPopupIfAnswered();
  });
}

void ViewCore::showPopupIfAnswered() {
  if (!popupReady || popupAnswer != NewWindowHandling::NotHandled || popupWindow != nullptr || view_ == nullptr) return;
  popupWindow = gtk_window_new();
  WebKitWindowProperties* props = webkit_web_view_get_window_properties(view_);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(props, &geometry);
  gtk_window_set_default_size(GTK_WINDOW(popupWindow), geometry.width > 0 ? geometry.width : 800,
                              geometry.height > 0 ? geometry.height : 600);
  updatePopupTitle();
  g_signal_connect(view_, "notify::uri", G_CALLBACK(onPopupUri), this);
  gtk_window_set_child(GTK_WINDOW(popupWindow), GTK_WIDGET(view_));
  gtk_window_present(GTK_WINDOW(popupWindow));
}

void ViewCore::updatePopupTitle() {
  if (popupWindow == nullptr || view_ == nullptr) return;
  // The window names whose page it shows, as a browser's address bar does:
  // a page written by a script into an empty window is its opener's.
  std::string origin = originOf(text(webkit_web_view_get_uri(view_)));
  if (origin.empty() || origin == "null") origin = openerOrigin_;
  std::string host = origin;
  if (const auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  if (host.empty() || host == "null") host = "página sin origen";
  const std::string title = host + " — ORVIA Aula Virtual";
  gtk_window_set_title(GTK_WINDOW(popupWindow), title.c_str());
}

void ViewCore::onPopupUri(GObject*, GParamSpec*, gpointer data) noexcept {
  guarded("Popup title", [&] { static_cast<ViewCore*>(data)->updatePopupTitle(); });
}

void ViewCore::onClose(WebKitWebView*, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  guarded("Popup close", [&] {
    if (auto parent = core->parent_.lock()) {
      // Deferred: the signal is still running on this view.
      auto self = core->shared_from_this();
      parent->executor().post([parent, self] { std::erase(parent->popups, self); });
    }
  });
}

}  // namespace orvia::webkit::detail
