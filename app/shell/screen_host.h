// What the screen state asks of the UI around it: the GTK screen in the
// client, a fake in tests.
#pragma once

#include <functional>
#include <optional>

#include "app/platform/services.h"

namespace orvia {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class ScreenHost {
 public:
  virtual ~ScreenHost() = default;
  // Build the screen again from the state, soon (coalesced).
  virtual void requestRebuild() = 0;
  virtual void observeLifecycle(std::function<void(AppLifecycleState)> observer) = 0;
  virtual void stopObservingLifecycle() = 0;
  virtual void exitProcess(int code) = 0;
  // The screen's laid-out box in the app's logical coordinates, or none.
  virtual std::optional<ShareOrigin> screenBox() const { return std::nullopt; }
  // Raises the window above the others (a notification was clicked).
  virtual void bringToFront() {}
};

}  // namespace orvia
