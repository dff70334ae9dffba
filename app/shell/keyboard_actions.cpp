/*
 * Turns keyboard commands into the screen's tab, navigation and zoom operations. ready() guards
 * each of them, so during the version check or with no tabs a key does nothing. Tab switches work
 * out a position in the list and pass on the id found there.
 */
#include "app/shell/keyboard_actions.h"

#include <algorithm>
#include <string>

namespace orvia {

bool KeyboardActions::ready() const { return !screen_.checkingVersion() && !screen_.tabList().empty(); }

void KeyboardActions::newTab() {
  if (ready()) screen_._addNewTab();
}

void KeyboardActions::closeTab() {
  if (!ready()) return;
  // A copy: the active id changes while the tab is being closed.
  const std::string id = screen_.tabList().activeId();
  screen_._closeTab(id);
}

void KeyboardActions::switchBy(int offset) {
  if (!ready()) return;
  const auto& tabs = screen_.tabList().tabs();
  const auto active =
      std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t->id == screen_.tabList().activeId(); });
  if (active == tabs.end()) return;
  const auto count = static_cast<long>(tabs.size());
  // In C++ the remainder keeps the sign of a negative offset, so the count is added before the
  // final remainder. With three tabs and the first active, -1 gives (0 - 1 + 3) % 3 = 2, the last
  // tab. ready() has ruled out a count of zero.
  const long at = ((active - tabs.begin()) + offset % count + count) % count;
  screen_._switchTab(tabs[static_cast<std::size_t>(at)]->id);
}

void KeyboardActions::nextTab() { switchBy(1); }

void KeyboardActions::previousTab() { switchBy(-1); }

void KeyboardActions::goToTab(int number) {
  if (!ready() || number < 1 || number > 9) return;
  const auto& tabs = screen_.tabList().tabs();
  // With three tabs, 9 goes to the third, while 5 matches no tab and is ignored.
  if (number == 9) {
    screen_._switchTab(tabs.back()->id);
  } else if (static_cast<std::size_t>(number) <= tabs.size()) {
    screen_._switchTab(tabs[static_cast<std::size_t>(number - 1)]->id);
  }
}

void KeyboardActions::reload() {
  if (ready()) screen_.startNavAction(NavAction::Reload);
}

void KeyboardActions::back() {
  if (!ready()) return;
  const auto tab = screen_.tabList().active();
  if (tab != nullptr && tab->canGoBack) screen_.startNavAction(NavAction::Back);
}

void KeyboardActions::forward() {
  if (!ready()) return;
  const auto tab = screen_.tabList().active();
  if (tab != nullptr && tab->canGoForward) screen_.startNavAction(NavAction::Forward);
}

void KeyboardActions::home() {
  if (ready()) screen_.startNavAction(NavAction::Home);
}

void KeyboardActions::zoom(ZoomChange change) {
  if (ready()) zoom_.change(change);
}

}  // namespace orvia
