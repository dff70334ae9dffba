// The session's notification service: what the app shows outside its
// window, and the user's click on it.
#pragma once

#include <functional>
#include <string>

namespace orvia {

struct DesktopNotification {
  // The app's own name for it; showing the same id again replaces it.
  std::string id;
  std::string title;
  std::string body;
};

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Shown with the app's icon; a service that is not there shows nothing.
  virtual void show(const DesktopNotification& notification) = 0;
  virtual void withdraw(const std::string& id) = 0;
  // The user clicked one of this run's notifications: its id, from the loop.
  // A later handler replaces the earlier one; none drops the clicks.
  virtual void setActivationHandler(std::function<void(const std::string& id)> handler) = 0;
};

}  // namespace orvia
