/*
 * Sends notifications through the GApplication and brings clicks back to the handler. Each
 * notification carries its id as the target of one shared action; a click arrives in `onActivate`,
 * is posted to the executor and only then reaches the handler. `application_` stays null when the
 * constructor finds no usable application, and showing and withdrawing then do nothing.
 */
#include "app/platform/glib/gio_desktop_notifier.h"

#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "app/platform/log.h"

namespace orvia {

GioDesktopNotifier::GioDesktopNotifier(Executor& executor, GApplication* application, const std::string& iconPath)
    : executor_(executor) {
  // A remote instance forwards to the primary one, so the action would be activated there and not
  // here.
  if (application == nullptr || !g_application_get_is_registered(application) ||
      g_application_get_is_remote(application)) {
    debugLog("🔕 Sin servicio de notificaciones: la aplicación no está registrada en el bus de la sesión");
    return;
  }
  application_ = G_APPLICATION(g_object_ref(application));
  // The string type has to match the "s" target that `show` attaches.
  action_ = g_simple_action_new(kActionName, G_VARIANT_TYPE_STRING);
  g_signal_connect(action_, "activate", G_CALLBACK(onActivate), this);
  // The map takes a reference of its own; the one in `action_` is released by the destructor.
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action_));
  if (g_file_test(iconPath.c_str(), G_FILE_TEST_IS_REGULAR)) {
    GFile* file = g_file_new_for_path(iconPath.c_str());
    icon_ = g_file_icon_new(file);
    g_object_unref(file);
  } else {
    // The installed icon of the application, by its id.
    icon_ = g_themed_icon_new(g_application_get_application_id(application_));
  }
}

GioDesktopNotifier::~GioDesktopNotifier() {
  *alive_ = false;
  if (application_ == nullptr) return;
  // The signal holds a bare `this`, so it is cut before anything else is released, even if someone
  // else keeps the action alive.
  g_signal_handlers_disconnect_by_data(action_, this);
  g_action_map_remove_action(G_ACTION_MAP(application_), kActionName);
  g_object_unref(action_);
  g_object_unref(icon_);
  g_object_unref(application_);
}

void GioDesktopNotifier::show(const DesktopNotification& notification) {
  if (application_ == nullptr) return;
  GNotification* n = g_notification_new(notification.title.c_str());
  if (!notification.body.empty()) g_notification_set_body(n, notification.body.c_str());
  g_notification_set_icon(n, icon_);
  // "app." is the prefix of the application's own action map, where the constructor added the
  // action.
  g_notification_set_default_action_and_target(n, (std::string("app.") + kActionName).c_str(), "s",
                                               notification.id.c_str());
  // Sending under an id already in use replaces that notification. Id "7" goes out as
  // "orvia-pagina-7", and `withdraw` has to build the same name.
  g_application_send_notification(application_, notificationId(notification.id).c_str(), n);
  g_object_unref(n);
}

void GioDesktopNotifier::withdraw(const std::string& id) {
  if (application_ == nullptr) return;
  g_application_withdraw_notification(application_, notificationId(id).c_str());
}

// The handler is looked up when a posted click runs, so a new one also gets clicks already
// waiting; with an empty one they are dropped.
void GioDesktopNotifier::setActivationHandler(std::function<void(const std::string& id)> handler) {
  handler_ = std::move(handler);
}

void GioDesktopNotifier::onActivate(GSimpleAction*, GVariant* parameter, gpointer data) noexcept {
  auto* self = static_cast<GioDesktopNotifier*>(data);
  guarded("Notification click", [&] {
    if (parameter == nullptr || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
    // Copied because the variant's text may be gone by the time the posted call runs.
    std::string id = g_variant_get_string(parameter, nullptr);
    // The app's answer runs from the loop, not inside GIO's dispatch.
    self->executor_.post([self, alive = std::weak_ptr<bool>(self->alive_), id = std::move(id)] {
      // `self` may be touched only after this check: an expired or false flag means that the
      // notifier was destroyed.
      const auto live = alive.lock();
      if (live && *live && self->handler_) self->handler_(id);
    });
  });
}

}  // namespace orvia
