// Every navigation of a view goes to the app's policy, deferred in WebKit
// until the policy answers. Only the main frame's are put to it before the
// request leaves; a navigation whose frame is not yet known goes ahead and
// is put to the policy at its response, where WebKit knows the frame.
#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "app/platform/log.h"
#include "plugins/in_app_browser/view_core.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit::detail {

gboolean ViewCore::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  return guarded("Navigation decision", gboolean{FALSE}, [&]() -> gboolean {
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
      FrameKind kind = core->classifier_.classify(d, now);
      // No response will ever come for these: decided now, as the main
      // frame's unless a sub-frame is known to ask.
      const bool webScheme = isWebScheme(d.url);
      if (!webScheme && kind == FrameKind::Unknown) kind = FrameKind::Main;
      // WebKit names a page-started load's URL only once it commits; the
      // app's load-start event names it from here.
      if (kind != FrameKind::Sub) {
        core->provisionalUrl_ = d.url;
        core->reloading_ = navigationType == WEBKIT_NAVIGATION_TYPE_RELOAD;
      }
      if (kind != FrameKind::Main) {
        if (!webScheme) return FALSE;
        // Not provably the main frame's: let it go; the response settles it.
        core->classifier_.noteInFlight(d.url, FrameKind::Unknown, now);
        return FALSE;
      }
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
      g_object_ref(decision);
      core->run(core->decideNavigation(decision, std::move(navigation)), "beforeNavigation");
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const std::string url = text(webkit_uri_request_get_uri(request));
      const bool main = webkit_response_policy_decision_is_main_frame_main_resource(response);
      const auto before = core->classifier_.takeInFlight(url);
      if (main && before == FrameKind::Main) return FALSE;
      if (!core->events_.beforeNavigation) return FALSE;
      // Put to the policy now, with the frame WebKit reports for certain and
      // what it knows of the answer: whether to show it or save it is the
      // app's call.
      WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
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
      navigation.response = std::move(info);
      g_object_ref(decision);
      core->run(core->decideNavigation(decision, std::move(navigation)), "beforeNavigation");
      return TRUE;
    }
    return FALSE;  // new-window actions: "create" follows
  });
}

Task<void> ViewCore::decideNavigation(WebKitPolicyDecision* decision, NavigationRequest request) {
  // The decision is released in every outcome, also when this view goes.
  std::unique_ptr<WebKitPolicyDecision, void (*)(WebKitPolicyDecision*)> hold(
      decision, [](WebKitPolicyDecision* d) { g_object_unref(d); });
  // The request goes to the policy whole; what happens after its answer
  // depends on what it was.
  const bool atResponse = request.response.has_value();
  const bool mainFrame = request.frame == FrameKind::Main;
  NavigationDecision answer = NavigationDecision::Allow;
  try {
    answer = co_await events_.beforeNavigation(std::move(request));
  } catch (const std::exception& e) {
    debugLog(std::string("Navigation policy failed: ") + e.what());
  }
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
