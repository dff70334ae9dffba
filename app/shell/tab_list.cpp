/*
 * Keeps the tabs in strip order and tracks the active one by id rather than by position. Lookups
 * are linear, and append and remove keep the active id in step with the list.
 */
#include "app/shell/tab_list.h"

#include <algorithm>

namespace orvia {

std::string TabList::genTabId() {
  ++counter_;
  return "tab_" + std::to_string(counter_);
}

void TabList::append(std::shared_ptr<TabData> tab) {
  activeId_ = tab->id;
  tabs_.push_back(std::move(tab));
}

bool TabList::switchTo(const std::string& id) {
  if (find(id) == nullptr) return false;
  activeId_ = id;
  return true;
}

std::shared_ptr<TabData> TabList::remove(const std::string& id) {
  if (tabs_.size() <= 1) return nullptr;
  const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& t) { return t->id == id; });
  if (it == tabs_.end()) return nullptr;
  const auto index = static_cast<std::size_t>(it - tabs_.begin());
  auto removed = *it;
  tabs_.erase(it);
  // Of a, b, c, removing active b (index 1) activates c; removing active c (index 2) is capped to
  // index 1, b.
  if (removed->id == activeId_) activeId_ = tabs_[std::min(index, tabs_.size() - 1)]->id;
  return removed;
}

std::shared_ptr<TabData> TabList::active() const { return find(activeId_); }

std::shared_ptr<TabData> TabList::find(const std::string& id) const {
  const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& t) { return t->id == id; });
  return it == tabs_.end() ? nullptr : *it;
}

}  // namespace orvia
