// Every navigation of a view goes to the app's policy, deferred in WebKit
// until the policy answers. Only the main frame's are put to it before the
// request leaves; a navigation whose frame is not yet known goes ahead and
// is put to the policy at its response, where WebKit knows the frame.
#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "app/platform/log.h"
#include "plugins/in_app_browser/page_scripts.h"
#include "plugins/in_app_browser/view_core.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit::detail {

gboolean ViewCore::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  return guarded("Navigation decision", gboolean{FALSE}, [&]() -> gboolean {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return core->decideAction(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return core->decideResponse(decision);
    return FALSE;  // new-window actions: "create" follows
  });
}

gboolean ViewCore::decideAction(WebKitPolicyDecision* decision) {
  const auto now = executor().now();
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
  d.navigationType = static_cast<int>(navigationType);
  d.userGesture = webkit_navigation_action_is_user_gesture(action);

  NavigationRequest navigation;
  navigation.url = d.url;
  navigation.headers = headersOf(request);
  navigation.method = d.method;
  navigation.isRedirect = d.isRedirect;
  navigation.userGesture = d.userGesture;
  navigation.controller = controller_;

  // A popup's opening waits for the app's answer to the window itself.
  if (!openingUrl_.empty() && !d.isRedirect &&
      FrameClassifier::withoutFragment(d.url) == FrameClassifier::withoutFragment(openingUrl_)) {
    openingUrl_.clear();
    if (heldOpening_ != nullptr) {
      webkit_policy_decision_ignore(heldOpening_);
      g_clear_object(&heldOpening_);
    }
    navigation.frame = FrameKind::Main;
    heldOpening_ = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    heldOpeningRequest_ = std::move(navigation);
    if (popupAnswer) releaseOpening();
    return TRUE;
  }
  const FrameKind kind = classifier_.classify(d, now);
  navigation.frame = kind;

  // A link for an app of the desktop never loads and gets no response: it is
  // decided now, with what is known of its frame; the policy opens it for a
  // frame that is not provably the page only after a click in that frame.
  if (!isWebScheme(d.url)) {
    if (!events_.beforeNavigation) return FALSE;
    g_object_ref(decision);
    run(decideNavigation(decision, std::move(navigation)), "beforeNavigation");
    return TRUE;
  }
  // WebKit names a page-started load's URL only once it commits; the app's
  // load-start event names it from here.
  if (kind != FrameKind::Sub) {
    provisionalUrl_ = d.url;
    reloading_ = navigationType == WEBKIT_NAVIGATION_TYPE_RELOAD;
  }
  if (kind == FrameKind::Unknown && isPopup_ && !d.isRedirect && events_.beforeNavigation) {
    g_object_ref(decision);
    run(decideInPopup(decision, std::move(navigation), std::move(d)), "beforeNavigation");
    return TRUE;
  }
  if (kind != FrameKind::Main) {
    // Not provably the main frame's: let it go; the response settles it.
    classifier_.noteInFlight(d.url, FrameKind::Unknown, now, d.navigationType, d.userGesture);
    return FALSE;
  }
  if (!d.isRedirect) classifier_.noteInFlight(d.url, FrameKind::Main, now, d.navigationType, d.userGesture);
  if (!events_.beforeNavigation) return FALSE;
  g_object_ref(decision);
  run(decideNavigation(decision, std::move(navigation)), "beforeNavigation");
  return TRUE;
}

Task<void> ViewCore::decideInPopup(WebKitPolicyDecision* decision, NavigationRequest request,
                                   FrameClassifier::Decision d) {
  // A popup's page is often written by the script that opened it and then
  // sent elsewhere by that script: no click to hint at, and no frame that
  // could ask instead of the main one when the page has none. Asked in the
  // adapter's own script world, which the page cannot fake.
  std::unique_ptr<WebKitPolicyDecision, void (*)(WebKitPolicyDecision*)> hold(
      decision, [](WebKitPolicyDecision* p) { g_object_unref(p); });
  bool main = false;
  if (view_ != nullptr) {
    const Result<ScriptValue> frames = co_await evaluateScript(view_, "window.frames.length", kPrivateWorld);
    main = frames && frames.value().kind == ScriptValue::Kind::Other && frames.value().text == "0";
  }
  const auto now = executor().now();
  if (!main) {
    classifier_.noteInFlight(d.url, FrameKind::Unknown, now, d.navigationType, d.userGesture);
    webkit_policy_decision_use(decision);
    co_return;
  }
  classifier_.noteInFlight(d.url, FrameKind::Main, now, d.navigationType, d.userGesture);
  request.frame = FrameKind::Main;
  co_await decideNavigation(WEBKIT_POLICY_DECISION(g_object_ref(decision)), std::move(request));
}

gboolean ViewCore::decideResponse(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
  const std::string url = text(webkit_uri_request_get_uri(request));
  const bool main = webkit_response_policy_decision_is_main_frame_main_resource(response);
  const auto before = classifier_.takeInFlight(url);
  WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
  SoupMessageHeaders* responseHeaders = webkit_uri_response_get_http_headers(answer);
  ResponseInfo info;
  info.status = static_cast<int>(webkit_uri_response_get_status_code(answer));
  info.mimeType = text(webkit_uri_response_get_mime_type(answer));
  if (const char* disposition =
          responseHeaders != nullptr ? soup_message_headers_get_one(responseHeaders, "Content-Disposition") : nullptr)
    info.contentDisposition = disposition;
  info.viewCanShow = webkit_response_policy_decision_is_mime_type_supported(response);
  if (main && before == FrameKind::Main) {
    // Decided before its request: only whether to show it or save it is
    // left, by the same rule as for any answer. A file goes to the app's
    // download through the engine's download start.
    if (!info.showsAsPage()) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (!events_.beforeNavigation) return FALSE;
  // Put to the policy now, with the frame WebKit reports for certain and
  // what it knows of the answer: whether to show it or save it is the app's
  // call.
  NavigationRequest navigation;
  navigation.url = url;
  navigation.headers = headersOf(request);
  navigation.frame = main ? FrameKind::Main : FrameKind::Sub;
  navigation.method = text(webkit_uri_request_get_http_method(request));
  if (navigation.method.empty()) navigation.method = "GET";
  navigation.controller = controller_;
  navigation.response = std::move(info);
  g_object_ref(decision);
  run(decideNavigation(decision, std::move(navigation)), "beforeNavigation");
  return TRUE;
}

Task<void> ViewCore::decideNavigation(WebKitPolicyDecision* decision, NavigationRequest request) {
  // The decision is released in every outcome, also when this view goes.
  std::unique_ptr<WebKitPolicyDecision, void (*)(WebKitPolicyDecision*)> hold(
      decision, [](WebKitPolicyDecision* d) { g_object_unref(d); });
  // The request goes to the policy whole; what happens after its answer
  // depends on what it was.
  const bool atResponse = request.response.has_value();
  const bool mainFrame = request.frame == FrameKind::Main;
  const std::string url = request.url;
  // A policy that fails has not allowed anything: the view stays where it
  // was rather than load what no rule looked at.
  NavigationDecision answer = NavigationDecision::Cancel;
  try {
    answer = co_await events_.beforeNavigation(std::move(request));
  } catch (const std::exception& e) {
    debugLog(std::string("Navigation policy failed: ") + e.what());
  }
  // A main-frame navigation refused before its request left is not in
  // flight: asked for again (by a script, say), it is decided again.
  if (answer != NavigationDecision::Allow && !atResponse && mainFrame) classifier_.refused(url);
  if (answer == NavigationDecision::Cancel) {
    webkit_policy_decision_ignore(decision);
    if (!atResponse && mainFrame && std::exchange(finishOwed_, false)) reportFinished();
  } else if (answer == NavigationDecision::Download && atResponse) {
    webkit_policy_decision_download(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
}

}  // namespace orvia::webkit::detail
