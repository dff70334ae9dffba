// Loads that stall or fail: the watchdog marks the active tab offline after
// 20 s, a periodic tick retries every marked tab, and reloads fall back to
// the tab's last valid page or the base URL.
#pragma once

#include <memory>
#include <string>

#include "app/platform/task.h"
#include "app/shell/screen_context.h"

namespace orvia {

class Recovery {
 public:
  explicit Recovery(ScreenContext& screen) : screen_(screen) {}

  void _watchdogTick();
  void _errorRetryTick();
  Task<void> _reloadActiveTab();
  Task<void> _recargarTab(std::shared_ptr<TabData> tab);
  static bool _urlValida(const std::string& url);

 private:
  ScreenContext& screen_;
};

}  // namespace orvia
