// What the shell's tests share: a screen host that records what the state
// asks of the UI around it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "app/shell/screen_host.h"

namespace orvia::testing {

class FakeScreenHost final : public ScreenHost {
 public:
  int rebuilds = 0;
  int raised = 0;
  std::vector<int> exits;
  std::function<void(AppLifecycleState)> observer;
  // Told of every observe and unobserve, for tests of their order.
  std::function<void(const char*)> onObserving;

  void requestRebuild() override { ++rebuilds; }
  void observeLifecycle(std::function<void(AppLifecycleState)> o) override {
    if (onObserving) onObserving("observe");
    observer = std::move(o);
  }
  void stopObservingLifecycle() override {
    if (onObserving) onObserving("unobserve");
    observer = nullptr;
  }
  void exitProcess(int code) override { exits.push_back(code); }
  void bringToFront() override { ++raised; }
};

}  // namespace orvia::testing
