/*
 * Turns key commands into calls on the shared screen state, with zoom going to a separate object.
 * Each public action passes the same gate, ready(), before it touches anything; tab actions then
 * call the state directly, while page actions hand it a task to run. Both directions of walking
 * the strip share one step that wraps at the ends.
 */
#include "app/shell/keyboard_actions.h"

#include <algorithm>
#include <string>

namespace orvia {

bool KeyboardActions::ready() const { return !state_.checkingVersion() && !state_.tabs().empty(); }

void KeyboardActions::newTab() {
  if (ready()) state_._addNewTab();
}

void KeyboardActions::closeTab() {
  if (!ready()) return;
  // A copy: the active id changes while the tab is being closed.
  const std::string id = state_.activeTabId();
  state_._closeTab(id);
}

void KeyboardActions::switchBy(int offset) {
  if (!ready()) return;
  const auto& tabs = state_.tabs();
  const auto active =
      std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t->id == state_.activeTabId(); });
  if (active == tabs.end()) return;
  const auto count = static_cast<long>(tabs.size());
  // In C++ the result of % takes the sign of the dividend, so count is added before the last %.
  // With 4 tabs, going back from index 0 gives (0 - 1 + 4) % 4 = 3, the last tab.
  const long at = ((active - tabs.begin()) + offset % count + count) % count;
  state_._switchTab(tabs[static_cast<std::size_t>(at)]->id);
}

void KeyboardActions::nextTab() { switchBy(1); }

void KeyboardActions::previousTab() { switchBy(-1); }

void KeyboardActions::goToTab(int number) {
  if (!ready() || number < 1 || number > 9) return;
  const auto& tabs = state_.tabs();
  if (number == 9) {
    state_._switchTab(tabs.back()->id);
  } else if (static_cast<std::size_t>(number) <= tabs.size()) {
    state_._switchTab(tabs[static_cast<std::size_t>(number - 1)]->id);
  }
}

void KeyboardActions::reload() {
  if (ready()) state_.run(state_._reloadActiveTab(), "_reloadActiveTab");
}

void KeyboardActions::back() {
  if (!ready()) return;
  const auto tab = state_.tabList().active();
  if (tab != nullptr && tab->canGoBack) state_.run(state_._navigateBack(), "_navigateBack");
}

void KeyboardActions::forward() {
  if (!ready()) return;
  const auto tab = state_.tabList().active();
  if (tab != nullptr && tab->canGoForward) state_.run(state_._navigateForward(), "_navigateForward");
}

void KeyboardActions::home() {
  if (ready()) state_.run(state_._irInicio(), "_irInicio");
}

void KeyboardActions::zoom(ZoomChange change) {
  if (ready()) zoom_.change(change);
}

}  // namespace orvia
