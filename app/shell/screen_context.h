// What the screen's parts (start-up, recovery, the tabs' views) share: the
// state's lifetime, its rebuild requests, its started operations and the
// tab list. The screen state implements it; tests may give their own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/platform/executor.h"
#include "app/platform/task.h"
#include "app/shell/tab_list.h"

namespace orvia {

class ScreenContext {
 public:
  virtual ~ScreenContext() = default;
  // Still part of the UI: operations check this after each suspension.
  virtual bool attached() const = 0;
  // Changes fields the screen shows, then asks for a rebuild.
  virtual void setState(const std::function<void()>& change) = 0;
  // Starts an operation without awaiting it; it dies with the state.
  virtual void run(Task<void> operation, std::string name) = 0;
  virtual Executor& executor() = 0;
  virtual TabList& tabList() = 0;
  virtual const std::string& baseUrl() const = 0;
  virtual bool appInForeground() const = 0;
  virtual bool wasPaused() const = 0;
  // Adds the tab, makes it active and gives it its browser view.
  virtual void openTab(std::shared_ptr<TabData> tab) = 0;
};

}  // namespace orvia
