// New windows a page asks for. WebKit wants the new view at once, so a popup
// of the same profile is made before the app has answered, and shown only
// if the app leaves the request to the engine.
#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "app/platform/log.h"
#include "plugins/in_app_browser/view_core.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit::detail {

GtkWidget* ViewCore::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  return guarded("New window", static_cast<GtkWidget*>(nullptr), [&]() -> GtkWidget* {
    const std::string url = text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    // The engine's default is a popup of the same profile. It is made now,
    // because WebKit wants it at once, and shown only if the app does not
    // take the request over.
    auto popup = std::make_shared<ViewCore>(core->profile_, core->events_);
    popup->parent_ = core->weak_from_this();
    auto* popupView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings",
                                                   webkit_web_view_get_settings(view), "user-content-manager",
                                                   webkit_web_view_get_user_content_manager(view), nullptr));
    popup->attach(popupView, webkit_web_view_get_user_content_manager(view), true);
    popup->setController(std::make_shared<WebKitController>(popup));
    popup->classifier_.appLoadStarting(url, core->executor().now());  // its opening load is its main frame's
    // Popup events are the policy's only; the tab's record follows its own view.
    popup->events_.onLoadStarted = nullptr;
    popup->events_.onLoadFinished = nullptr;
    popup->events_.onLoadError = nullptr;
    popup->events_.onHistoryUpdated = nullptr;
    popup->events_.onProcessTerminated = nullptr;
    core->popups.push_back(popup);
    if (core->events_.onNewWindow) {
      core->run(core->decideNewWindow(popup, url), "onNewWindow");
    } else {
      popup->popupAnswer = NewWindowHandling::NotHandled;
    }
    // WebKit takes its own reference; ours stays with the popup's record.
    return GTK_WIDGET(g_object_ref(popupView));
  });
}

Task<void> ViewCore::decideNewWindow(std::shared_ptr<ViewCore> popup, std::string url) {
  // Runs once "create" has returned: WebKit has the popup by now.
  NewWindowHandling answer = NewWindowHandling::Handled;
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
      webkit_web_view_try_close(popup->view_);
    }
    co_return;
  }
  popup->showPopupIfAnswered();
}

void ViewCore::onReadyToShow(WebKitWebView*, gpointer data) noexcept {
  auto* core = static_cast<ViewCore*>(data);
  guarded("Popup display", [&] {
    core->popupReady = true;
    core->showPopupIfAnswered();
  });
}

void ViewCore::showPopupIfAnswered() {
  if (!popupReady || popupAnswer != NewWindowHandling::NotHandled || popupWindow != nullptr || view_ == nullptr)
    return;
  popupWindow = gtk_window_new();
  WebKitWindowProperties* props = webkit_web_view_get_window_properties(view_);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(props, &geometry);
  gtk_window_set_default_size(GTK_WINDOW(popupWindow), geometry.width > 0 ? geometry.width : 800,
                              geometry.height > 0 ? geometry.height : 600);
  gtk_window_set_title(GTK_WINDOW(popupWindow), "ORVIA Aula Virtual");
  gtk_window_set_child(GTK_WINDOW(popupWindow), GTK_WIDGET(view_));
  gtk_window_present(GTK_WINDOW(popupWindow));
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
