// What the screen's parts (start-up, recovery, the tabs' views, the keys, the
// strip) share: the state's lifetime, its rebuild requests, its started
// operations, the tab list and the strip's operations. The screen state
// implements it; tests may give their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/executor.h"
#include "app/platform/task.h"
#include "app/shell/tab_list.h"

namespace orvia {

// The strip's page buttons, which the keys press as well.
enum class NavAction { Home, Back, Forward, Reload };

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
  // Gives a tab that is not added yet its browser view: its page loads out
  // of sight, and the tab hears of it once openTab adds it.
  virtual void prepareTab(std::shared_ptr<TabData> tab) = 0;
  // Drops a prepared tab's view; its page never shows.
  virtual void discardPreparedTab(const std::string& id) = 0;

  // The splash is up: the version check has not answered yet.
  virtual bool checkingVersion() const = 0;
  // Empty until the package has been read.
  virtual const std::string& appVersion() const = 0;

  // Tab operations of the strip. The "+" opens the base URL.
  virtual void _addNewTab(std::optional<std::string> url = std::nullopt) = 0;
  virtual void _switchTab(const std::string& id) = 0;
  // Never the last tab.
  virtual void _closeTab(const std::string& id) = 0;
  // Starts what the button does, without awaiting it.
  virtual void startNavAction(NavAction action) = 0;
};

}  // namespace orvia
