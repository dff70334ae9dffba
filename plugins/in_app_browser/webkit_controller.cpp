/*
 * Carries out the app's commands on one browser view: loads, history steps, scripts, zoom and
 * script handlers. Methods reach the view through a weak `core_`, locked anew on entry, so a
 * controller may outlive its tab and then answers with an error, false, an empty optional or
 * nothing at all. Commands that navigate keep one order: `appLoadReplacing`, then a note to the
 * classifier with the current time, and only then the WebKit call, so the app's own navigation is
 * on record before WebKit acts on it. Their ok status means the command was handed over, not that
 * a page arrived.
 */
#include "plugins/in_app_browser/webkit_controller.h"

#include <jsc/jsc.h>

#include <utility>

#include "app/platform/glib/gio_awaitable.h"
#include "plugins/in_app_browser/view_core.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit::detail {

Error viewGone() { return Error{"the browser view is gone"}; }

Task<Status> WebKitController::loadUrl(std::string url, Headers headers) {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  core->appLoadReplacing();
  core->classifier().appLoadStarting(url, core->executor().now());
  WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
  SoupMessageHeaders* h = webkit_uri_request_get_http_headers(request);
  for (const auto& [name, value] : headers) {
    // Replacing rather than appending means a name given twice ends with its last value. The
    // header object is null for a request that isn't HTTP, and the app's headers are then left
    // out.
    if (h != nullptr) soup_message_headers_replace(h, name.c_str(), value.c_str());
  }
  webkit_web_view_load_request(core->view(), request);
  g_object_unref(request);
  co_return okStatus();
}

Task<Status> WebKitController::reload() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  WebKitWebView* view = core->view();
  core->appLoadReplacing();
  // A page that never arrived is not in the history yet, and WebKit would
  // reload the one before it: the page to load again is the one under way.
  if (const std::string pending = core->uncommittedUrl(); !pending.empty() && webkit_web_view_is_loading(view)) {
    // Example: page A is shown and B is still loading. A plain reload would fetch A again, so B is
    // requested by address, and the classifier is told B too. This is a fresh request, without any
    // headers given to `loadUrl`.
    core->classifier().appLoadStarting(pending, core->executor().now());
    webkit_web_view_load_uri(view, pending.c_str());
    co_return okStatus();
  }
  // A view that has loaded nothing has no address, so the classifier is told nothing.
  if (const char* uri = webkit_web_view_get_uri(view)) core->classifier().appLoadStarting(uri, core->executor().now());
  webkit_web_view_reload(view);
  co_return okStatus();
}

Task<Status> WebKitController::goBack() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  core->appLoadReplacing();
  // Unlike a load, a history step is announced without an address, only with its time.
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
  // False means either that there is no earlier page or that the view is gone.
  co_return core && core->view() != nullptr&& webkit_web_view_can_go_back(core->view());
}

Task<bool> WebKitController::canGoForward() {
  auto core = core_.lock();
  co_return core && core->view() != nullptr&& webkit_web_view_can_go_forward(core->view());
}

Task<std::optional<std::string>> WebKitController::currentUrl() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return std::nullopt;
  const char* uri = webkit_web_view_get_uri(core->view());
  if (uri == nullptr) co_return std::nullopt;
  // The string belongs to WebKit, so the caller gets its own copy.
  co_return std::string(uri);
}

Task<Result<ScriptValue>> WebKitController::runScript(std::string script) {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  // A null world runs the script in the page's own world, where it sees the page's globals.
  co_return co_await evaluateScript(core->view(), std::move(script), nullptr);
}

Task<Result<ScriptValue>> evaluateScript(WebKitWebView* view, std::string script, const char* world) {
  // The tab can close while the script runs. This extra reference keeps the view alive across the
  // suspension, and `hold` drops it on every way out.
  g_object_ref(view);
  std::unique_ptr<WebKitWebView, void (*)(WebKitWebView*)> hold(view, [](WebKitWebView* v) { g_object_unref(v); });
  co_return co_await gioAwait<Result<ScriptValue>>(
      [view, &script, world](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        // The lambda refers to `script`, which lives in the coroutine's frame until the result is
        // in. Passing the length means the text needn't end at its first zero byte.
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), world, nullptr,
                                            cancellable, callback, data);
      },
      [](GObject* source, GAsyncResult* result) -> Result<ScriptValue> {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          // The message is copied before the error that owns it is freed.
          Error failure{error != nullptr ? error->message : "script failed"};
          g_clear_error(&error);
          return failure;
        }
        // A script that yields null or undefined matches no branch below and returns this value as
        // constructed.
        ScriptValue out;
        if (jsc_value_is_string(value)) {
          char* s = jsc_value_to_string(value);
          out = {ScriptValue::Kind::Text, text(s), false};
          g_free(s);
        } else if (jsc_value_is_boolean(value)) {
          out = {ScriptValue::Kind::Boolean, "", static_cast<bool>(jsc_value_to_boolean(value))};
        } else if (!jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
          // Numbers, arrays and objects travel as compact JSON. The number 42 becomes Other with
          // "42", while the string "42" is Text with the same characters, so the kind is what
          // tells them apart.
          char* json = jsc_value_to_json(value, 0);
          out = {ScriptValue::Kind::Other, text(json), false};
          g_free(json);
        }
        g_object_unref(value);
        return out;
      });
}

void WebKitController::addScriptHandler(std::string name, ScriptHandler handler) {
  // A second handler under the same name takes the place of the first. With the core gone, the
  // handler is simply dropped.
  if (auto core = core_.lock()) core->handlers()[std::move(name)] = std::move(handler);
}

Task<Status> WebKitController::pauseTimers() {
  // WebKitGTK offers no call that stops a page's timers. The nearest is
  // what WebKit does by itself: a page whose view is not shown has its
  // timers throttled. Nothing more can be done from here.
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  // Success here says only that the view exists; its timers are untouched.
  co_return okStatus();
}

Task<Result<double>> WebKitController::zoomLevel() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  co_return webkit_web_view_get_zoom_level(core->view());
}

Task<Status> WebKitController::setZoomLevel(double level) {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  // The level is a factor passed on unchanged: 1.0 is normal size, 1.5 is half as large again.
  webkit_web_view_set_zoom_level(core->view(), level);
  co_return okStatus();
}

}  // namespace orvia::webkit::detail
