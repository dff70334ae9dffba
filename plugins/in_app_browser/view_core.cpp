/*
 * Ties one WebKit view to its record and turns the engine's load, history and process signals into
 * the app's events. attach must come first: it takes references on the view and its content
 * manager and connects the handlers; detach takes both back and may run more than once. A load
 * passes through onLoadChanged and onLoadFailed, which share a few flags so that the app does not
 * hear of a failed load as finished too. Sub-resource failures take a path of their own, because a
 * resource can outlive the record.
 */
#include "plugins/in_app_browser/view_core.h"

#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "plugins/in_app_browser/page_scripts.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit::detail {

// A new widget comes with a floating reference, and ref_sink makes it this record's own; the
// manager gets an ordinary extra reference, so the caller still drops its own. The handlers get a
// raw `this`, which is why detach has to disconnect them before the record goes.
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
  g_signal_connect(view_, "show-notification", G_CALLBACK(onShowNotification), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(onHistoryChanged), this);
  g_signal_connect(manager_, "script-message-received::orviaFrameHint", G_CALLBACK(onHint), this);
  g_signal_connect(manager_, "script-message-with-reply-received::orviaBridge", G_CALLBACK(onBridgeCall), this);
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  g_signal_connect(finder, "found-text", G_CALLBACK(onFoundText), this);
  g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(onFailedToFindText), this);
  // Registered only after the signals above are connected, so no message can come in without a
  // listener. The detail after `::` in those two signal names has to equal the handler name
  // registered here.
  webkit_user_content_manager_register_script_message_handler(manager_, kHintHandler, kPrivateWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kBridgeHandler, kPrivateWorld);
  if (isPopup) {
    g_signal_connect(view_, "ready-to-show", G_CALLBACK(onReadyToShow), this);
    g_signal_connect(view_, "close", G_CALLBACK(onClose), this);
  }
}

// A second call finds the pointers null and leaves them alone. Tasks are cancelled first, so that
// none goes on with a view being taken apart. Waiting searches are moved out of the queue before
// they are resolved, so whatever a resolve sets off cannot change the list being walked.
void ViewCore::detach() {
  tasks_.cancelAll();
  popups.clear();
  // A held opening never loads once its view is going.
  if (heldOpening_ != nullptr) {
    webkit_policy_decision_ignore(heldOpening_);
    g_clear_object(&heldOpening_);
  }
  if (view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    // The history list and the find controller belong to the view, so they are reached and
    // disconnected while view_ still holds its reference.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
    if (popupWindow != nullptr) {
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
  for (auto waiters = std::exchange(findWaiters_, {}); auto& w : waiters) w.resolve(viewGone());
}

void ViewCore::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  guarded("Load event handler", [&] {
    const std::string uri = text(webkit_web_view_get_uri(view));
    if (event == WEBKIT_LOAD_STARTED) {
      core->loadFailed_ = false;
      core->replacing_ = false;
      core->finishOwed_ = false;
      // The view may still name the previous page here. With A on show and a navigation to B
      // decided, provisionalUrl_ holds B and B is reported; taking it out lets a later start
      // without a stored URL fall back on the view's own.
      const std::string started = core->provisionalUrl_.empty() ? uri : std::exchange(core->provisionalUrl_, {});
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
      // A failed load ends here as well: the flag set in onLoadFailed swallows this one finish and
      // is cleared in the same step.
      if (std::exchange(core->loadFailed_, false)) return;
      core->reportFinished();
    }
  });
}

void ViewCore::reportFinished() {
  if (!events_.onLoadFinished || !controller_ || view_ == nullptr) return;
  const std::string uri = text(webkit_web_view_get_uri(view_));
  std::optional<std::string> url;
  if (!uri.empty()) url = uri;
  events_.onLoadFinished(*controller_, url);
}

gboolean ViewCore::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  guarded("Load error handler", [&] {
    core->classifier_.mainLoadEnded();
    // A link that became a download, a navigation the policy cancelled at
    // its response, or a load replaced by a newer one: none is a network
    // error.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
      // Say A is loading and the app asks for B, so replacing_ is true. A's cancellation then
      // marks its coming finish to be swallowed and records that one is owed; B's start clears
      // that debt. The other ends in this list leave loadFailed_ alone.
      if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
          std::exchange(core->replacing_, false)) {
        core->loadFailed_ = true;
        core->finishOwed_ = true;
      }
      return;
    }
    core->loadFailed_ = true;
    if (core->events_.onLoadError)
      core->events_.onLoadError({text(uri), FrameKind::Main, error != nullptr ? error->message : "error"});
  });
  return TRUE;  // no WebKit error page: the app shows its own
}

void ViewCore::onResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                     gpointer data) noexcept {
  guarded("Resource load handler", [&] {
    // The main document's failure reaches the app through onLoadFailed; following it here too
    // would report it twice.
    if (resource == webkit_web_view_get_main_resource(view)) return;
    // A resource can fail after its tab has closed: it holds the view's
    // record weakly, never the record itself.
    auto* weak = new std::weak_ptr<ViewCore>(static_cast<ViewCore*>(data)->weak_from_this());
    // The closure's destroy notify frees the weak pointer when the handler is disconnected or the
    // resource dies, so nothing else has to own it.
    g_signal_connect_data(
        resource, "failed", G_CALLBACK(onResourceFailed), weak,
        [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<ViewCore>*>(p); }, GConnectFlags(0));
  });
}

void ViewCore::onResourceFailed(WebKitWebResource* resource, GError* error, gpointer data) noexcept {
  guarded("Resource error handler", [&] {
    // A closed tab shows in two ways: the record is destroyed and lock gives null, or someone
    // still holds it after detach and view_ is null.
    const auto core = static_cast<std::weak_ptr<ViewCore>*>(data)->lock();
    if (!core || core->view_ == nullptr) return;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
    if (core->events_.onLoadError)
      core->events_.onLoadError(
          {text(webkit_web_resource_get_uri(resource)), FrameKind::Sub, error != nullptr ? error->message : "error"});
  });
}

// reloading_ is read and cleared in one step, here or at the commit in onLoadChanged, so one
// reload is not reported as a reload twice.
void ViewCore::onHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  guarded("History handler", [&] {
    if (core->events_.onHistoryUpdated && core->controller_)
      core->events_.onHistoryUpdated(*core->controller_, text(webkit_web_view_get_uri(core->view_)),
                                     std::exchange(core->reloading_, false));
  });
}

void ViewCore::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  guarded("Process termination handler", [&] {
    // Whatever was loading died with the process: no load of it will end.
    core->classifier_.mainLoadEnded();
    // What the dead load left behind must not reach the next one: a stale provisionalUrl_, for
    // one, would be reported as the URL of a load that starts without storing its own.
    core->loadFailed_ = false;
    core->provisionalUrl_.clear();
    core->reloading_ = false;
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded memory limit"
                                                                           : "terminated";
    if (core->events_.onProcessTerminated) core->events_.onProcessTerminated(why);
  });
}

}  // namespace orvia::webkit::detail
