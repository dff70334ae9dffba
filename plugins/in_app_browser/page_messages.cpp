// What the page sends the view: permission requests, web notifications, the
// private world's frame hints and calls of the script bridge.
#include <nlohmann/json.hpp>
#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "app/platform/log.h"
#include "plugins/in_app_browser/view_core.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit::detail {

// Translates the request into resource names and the page's origin, then leaves the decision to
// answerPermission, which may finish long after this signal. TRUE tells WebKit that an answer will
// come.
gboolean ViewCore::onPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  // Unanswered, WebKit denies.
  return guarded("Permission request", gboolean{FALSE}, [&]() -> gboolean {
    PermissionRequest what;
    what.origin = originOf(text(webkit_web_view_get_uri(view)));
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
      what.resources = {"geolocation"};
    } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // These checks are not exclusive: a page asking for both devices at once gives {"camera",
      // "microphone"}, and one answer then covers both.
      if (webkit_user_media_permission_is_for_video_device(media)) what.resources.emplace_back("camera");
      if (webkit_user_media_permission_is_for_audio_device(media)) what.resources.emplace_back("microphone");
      if (webkit_user_media_permission_is_for_display_device(media)) what.resources.emplace_back("display");
    } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
      what.resources = {"notifications"};
    } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
      what.resources = {"clipboard"};
    } else {
      // Kinds not listed above still reach the app's policy, under a common name.
      what.resources = {"other"};
    }
    // The answer may come after the signal has dropped its own reference. answerPermission takes
    // this one over and releases it.
    g_object_ref(request);
    core->run(core->answerPermission(request, std::move(what)), "permission");
    return TRUE;
  });
}

// Grants only on an explicit yes from the app. With no callback, or one that throws, grant keeps
// its initial false and the request is denied.
Task<void> ViewCore::answerPermission(WebKitPermissionRequest* request, PermissionRequest what) {
  std::unique_ptr<WebKitPermissionRequest, void (*)(WebKitPermissionRequest*)> hold(
      request, [](WebKitPermissionRequest* r) { g_object_unref(r); });
  bool grant = false;
  // Failures are caught here so that control still reaches the allow or deny call below and the
  // page gets an answer.
  try {
    if (events_.onPermissionRequest) grant = co_await events_.onPermissionRequest(std::move(what));
  } catch (const std::exception& e) {
    debugLog(std::string("Permission policy failed: ") + e.what());
  } catch (...) {
    debugLog("Permission policy failed");
  }
  if (grant)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
}

gboolean ViewCore::onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  // Always handled: WebKit's own default would show it on the desktop with
  // no say of the app's.
  return guarded("Notification", gboolean{TRUE}, [&]() -> gboolean {
    // With nobody listening the notification is dropped, but still claimed as handled.
    if (!core->events_.onNotification) return TRUE;
    PageNotification what;
    what.id = webkit_notification_get_id(notification);
    // The notification names no origin; WebKit lets a page's notification
    // through only where that page's origin was granted, and never asks for
    // a cross-origin frame (it refuses it by itself), so the page shown is
    // the one that raised it.
    what.origin = originOf(text(webkit_web_view_get_uri(view)));
    what.title = text(webkit_notification_get_title(notification));
    what.body = text(webkit_notification_get_body(notification));
    // The app may report a click long after this handler has returned. The reference is shared
    // with the clicked callback and lasts as long as a copy of it does.
    std::shared_ptr<WebKitNotification> held(WEBKIT_NOTIFICATION(g_object_ref(notification)),
                                             [](WebKitNotification* n) { g_object_unref(n); });
    what.clicked = [held] { webkit_notification_clicked(held.get()); };
    // A notification can outlive its view, so its "closed" handler gets a weak pointer. The
    // pointer lives on the heap and is deleted with the signal connection.
    auto* weak = new std::weak_ptr<ViewCore>(core->weak_from_this());
    g_signal_connect_data(
        notification, "closed", G_CALLBACK(onNotificationClosed), weak,
        [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<ViewCore>*>(p); }, GConnectFlags(0));
    // Comes after "closed" is connected, so a close during this call is heard too.
    core->events_.onNotification(std::move(what));
    return TRUE;
  });
}

void ViewCore::onNotificationClosed(WebKitNotification* notification, gpointer data) noexcept {
  guarded("Notification closed", [&] {
    const auto core = static_cast<std::weak_ptr<ViewCore>*>(data)->lock();
    // Silent once the core or its view is gone, or when the app does not listen for closings.
    if (!core || core->view_ == nullptr || !core->events_.onNotificationClosed) return;
    core->events_.onNotificationClosed(webkit_notification_get_id(notification));
  });
}

// Receives what kFrameHintScript posts and keeps the classifier's hints in step with it. A message
// without a URL is ignored.
void ViewCore::onHint(WebKitUserContentManager*, JSCValue* value, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  guarded("Frame hint", [&] {
    const std::string url = jsString(value, "url");
    const std::string method = jsString(value, "method");
    const std::string frame = jsString(value, "frame");
    if (url.empty()) return;
    // A withdrawal repeats the URL and method of the hint it takes back; those two identify it,
    // and the frame is not compared.
    if (jsBool(value, "withdraw")) {
      core->classifier_.withdrawHint(url, method);
    } else {
      // Any value other than "main" counts as Sub, so a missing or unknown frame never becomes a
      // main-frame hint.
      core->classifier_.addHint(url, method, frame == "main" ? FrameClassifier::Hint::Main : FrameClassifier::Hint::Sub,
                                core->executor().now());
    }
  });
}

// Unpacks the message from kPrivateBridgeScript and hands it to answerBridge, which replies later.
// Each argument is passed on as its own JSON text: args of [1,"a"] become the two strings 1 and
// "a", the second with its quotes.
gboolean ViewCore::onBridgeCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  // Unanswered, the page's call fails.
  return guarded("Bridge call", gboolean{FALSE}, [&]() -> gboolean {
    const std::string name = jsString(value, "name");
    ScriptCall call;
    call.callerOrigin = jsString(value, "origin");
    // The last argument turns off exceptions: malformed text gives a discarded value, which is not
    // an array, so the handler is called without arguments.
    const auto args = nlohmann::json::parse(jsString(value, "args"), nullptr, false);
    if (args.is_array()) {
      for (const auto& a : args) call.argumentsJson.push_back(a.dump());
    }
    // The reply and the context must both outlast this signal. answerBridge takes over the two
    // references and releases them.
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    core->run(core->answerBridge(reply, context, name, std::move(call)), "scriptHandler " + name);
    return TRUE;
  });
}

Task<void> ViewCore::answerBridge(WebKitScriptMessageReply* reply, JSCContext* context, std::string name,
                                  ScriptCall call) {
  std::unique_ptr<WebKitScriptMessageReply, void (*)(WebKitScriptMessageReply*)> holdReply(
      reply, [](WebKitScriptMessageReply* r) { webkit_script_message_reply_unref(r); });
  std::unique_ptr<JSCContext, void (*)(JSCContext*)> holdContext(context, [](JSCContext* c) { g_object_unref(c); });
  // Also the reply when no handler has this name or the handler throws a standard exception: the
  // page sees null, not an error.
  std::string answer = "null";
  if (auto it = handlers_->find(name); it != handlers_->end()) {
    try {
      answer = co_await it->second(std::move(call));
    } catch (const std::exception& e) {
      debugLog("Script handler " + name + " failed: " + e.what());
    }
  }
  // Empty text is not valid JSON, so a handler that returns nothing is answered with null. Text
  // that yields no value gets the same result on the next line.
  JSCValue* result = jsc_value_new_from_json(context, answer.empty() ? "null" : answer.c_str());
  if (result == nullptr) result = jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
}

}  // namespace orvia::webkit::detail
