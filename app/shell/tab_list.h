// The strip's tabs in order, the active one and the id counter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/tab_data.h"

namespace orvia {

class TabList {
 public:
  const std::vector<std::shared_ptr<TabData>>& tabs() const { return tabs_; }
  const std::string& activeId() const { return activeId_; }
  int counter() const { return counter_; }
  bool empty() const { return tabs_.empty(); }

  // "tab_" + the counter, which only grows.
  std::string genTabId();
  // Adds at the end and makes it active.
  void append(std::shared_ptr<TabData> tab);
  // False, and nothing changes, for an id no tab has.
  bool switchTo(const std::string& id);
  // Removes the tab unless it is the last one; the neighbour at its index
  // becomes active when it was. The removed tab, or null.
  std::shared_ptr<TabData> remove(const std::string& id);

  // The tab with the active id, or null.
  std::shared_ptr<TabData> active() const;
  std::shared_ptr<TabData> find(const std::string& id) const;

 private:
  std::vector<std::shared_ptr<TabData>> tabs_;
  std::string activeId_;
  int counter_ = 0;
};

}  // namespace orvia
