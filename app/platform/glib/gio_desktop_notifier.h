// Desktop notifications as GNotifications of the process's registered
// GApplication: GIO hands them to the session's service (the desktop's own
// org.gtk.Notifications where it runs one, org.freedesktop.Notifications
// otherwise) and brings the click back as an action of the application.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "app/platform/desktop_notifier.h"
#include "app/platform/executor.h"

namespace orvia {

class GioDesktopNotifier final : public DesktopNotifier {
 public:
  // The action a click activates, with the notification's id as its target.
  static constexpr const char* kActionName = "notificacion-pulsada";

  // `application` must be registered on the session bus, or nothing is
  // shown; `iconPath` is the app's icon file.
  GioDesktopNotifier(Executor& executor, GApplication* application, const std::string& iconPath);
  ~GioDesktopNotifier() override;
  GioDesktopNotifier(const GioDesktopNotifier&) = delete;
  GioDesktopNotifier& operator=(const GioDesktopNotifier&) = delete;

  void show(const DesktopNotification& notification) override;
  void withdraw(const std::string& id) override;
  void setActivationHandler(std::function<void(const std::string& id)> handler) override;

 private:
  static void onActivate(GSimpleAction* action, GVariant* parameter, gpointer self) noexcept;
  static std::string notificationId(const std::string& id) { return "orvia-pagina-" + id; }

  Executor& executor_;
  GApplication* application_ = nullptr;
  GSimpleAction* action_ = nullptr;
  GIcon* icon_ = nullptr;
  std::function<void(const std::string&)> handler_;
  // A click posted to the loop must not reach a notifier gone meanwhile.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvia
