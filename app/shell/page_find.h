// Find in page behind the find bar: one query, searched in the active tab
// and carried over to whichever tab becomes active while the bar is open.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/task.h"
#include "app/shell/screen_context.h"

namespace orvia {

class PageFind {
 public:
  // `changed` runs whenever what the bar shows changes.
  PageFind(ScreenContext& screen, std::function<void()> changed);

  bool isOpen() const { return open_; }
  const std::string& query() const { return query_; }
  // The matches of the query in the searched tab: none while the answer for
  // the current query is still due, or when there is nothing to search.
  const std::optional<int>& matches() const { return matches_; }

  // Opening searches the last query again; closing ends the search in its
  // tab (its highlights go) and keeps the query for the next opening.
  void open();
  void close();
  void setQuery(std::string text);
  void next();
  void previous();
  // After every rebuild: a new active tab gets the search.
  void followActiveTab();

 private:
  enum class Step { Search, Next, Previous };
  void start(Step step);
  void finishSearch();
  Task<void> run(std::shared_ptr<BrowserViewController> controller, std::string tabId, Step step, std::string text,
                 unsigned generation);
  void notify();

  ScreenContext& screen_;
  std::function<void()> changed_;
  bool open_ = false;
  std::string query_;
  std::optional<int> matches_;
  // The tab the query was last searched in; its view may outlive the tab.
  std::string searchedTab_;
  std::weak_ptr<BrowserViewController> searchedView_;
  // Answers for anything but the newest search are stale.
  unsigned generation_ = 0;
  TaskScope tasks_;  // last: dropped before what its operations use
};

}  // namespace orvia
