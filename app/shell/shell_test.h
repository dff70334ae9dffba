// What the shell's tests share: a screen host that records what the state
// asks of the UI around it, and a screen context without the state for the
// parts that need no more than one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/executor.h"
#include "app/platform/task.h"
#include "app/shell/screen_context.h"
#include "app/shell/screen_host.h"
#include "app/shell/tab_list.h"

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

// A screen in memory: the tab list and the flags are the test's to set. Its
// tab operations act on the tab list as the state's do (a new tab becomes
// active, the last tab never closes) but make no views; `asked` records
// every tab operation, opened tab and page button, in order.
class FakeScreenContext final : public ScreenContext {
 public:
  explicit FakeScreenContext(Executor& executor, std::string baseUrl = "https://plat.test")
      : executor_(executor), baseUrl_(std::move(baseUrl)), tasks_(executor) {}

  bool isAttached = true;
  bool versionCheckRunning = false;
  std::string version;
  bool inForeground = true;
  bool paused = false;
  TabList tabs;
  int rebuilds = 0;
  // "open tab_2 https://…", "switch tab_1", "close tab_2", "home", "back",
  // "forward", "reload".
  std::vector<std::string> asked;

  bool attached() const override { return isAttached; }
  void setState(const std::function<void()>& change) override {
    change();
    ++rebuilds;
  }
  void run(Task<void> operation, std::string name) override { tasks_.spawn(std::move(operation), std::move(name)); }
  Executor& executor() override { return executor_; }
  TabList& tabList() override { return tabs; }
  const std::string& baseUrl() const override { return baseUrl_; }
  bool appInForeground() const override { return inForeground; }
  bool wasPaused() const override { return paused; }
  void openTab(std::shared_ptr<TabData> tab) override {
    asked.push_back("open " + tab->id + " " + tab->url);
    tabs.append(std::move(tab));
  }
  void prepareTab(std::shared_ptr<TabData> tab) override { asked.push_back("prepare " + tab->id + " " + tab->url); }
  void discardPreparedTab(const std::string& id) override { asked.push_back("discard " + id); }
  bool checkingVersion() const override { return versionCheckRunning; }
  const std::string& appVersion() const override { return version; }
  void _addNewTab(std::optional<std::string> url = std::nullopt) override {
    auto tab = std::make_shared<TabData>();
    tab->id = tabs.genTabId();
    tab->url = url.value_or(baseUrl_);
    openTab(std::move(tab));
  }
  void _switchTab(const std::string& id) override {
    asked.push_back("switch " + id);
    tabs.switchTo(id);
  }
  void _closeTab(const std::string& id) override {
    asked.push_back("close " + id);
    tabs.remove(id);
  }
  void startNavAction(NavAction action) override {
    switch (action) {
      case NavAction::Home:
        asked.emplace_back("home");
        return;
      case NavAction::Back:
        asked.emplace_back("back");
        return;
      case NavAction::Forward:
        asked.emplace_back("forward");
        return;
      case NavAction::Reload:
        asked.emplace_back("reload");
        return;
    }
  }

 private:
  Executor& executor_;
  std::string baseUrl_;
  // Last, so suspended operations go before what they point into.
  TaskScope tasks_;
};

}  // namespace orvia::testing
