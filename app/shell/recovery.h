// Loads that stall or fail: the watchdog marks the active tab offline after
// 20 s, a periodic tick retries every marked tab, and reloads fall back to
// the tab's last valid page or the base URL.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/platform/executor.h"
#include "app/platform/task.h"
#include "app/shell/screen_context.h"

namespace orvia {

// When a silent page counts as offline and how often the screen looks and
// asks again. Tests of real views shorten them so as not to wait in real
// time for rules the logic's tests prove on the virtual clock.
struct RecoveryTimings {
  std::chrono::seconds stallLimit{20};
  Millis watchdogPeriod{2000};
  Millis errorRetryPeriod{5000};
};

class Recovery {
 public:
  Recovery(ScreenContext& screen, std::chrono::seconds stallLimit) : screen_(screen), stallLimit_(stallLimit) {}

  void _watchdogTick();
  void _errorRetryTick();
  Task<void> _reloadActiveTab();
  Task<void> _recargarTab(std::shared_ptr<TabData> tab);
  static bool _urlValida(const std::string& url);

 private:
  ScreenContext& screen_;
  std::chrono::seconds stallLimit_;
};

}  // namespace orvia
