/*
 * Keeps one query searched in the active tab and discards answers that come too late. Requests go
 * through start(), which chooses the view and gives each one a new generation number; run() awaits
 * the view and stores the count only if that number is still the newest. finishSearch() raises the
 * number too, so an answer still due cannot bring a count back after closing.
 */
#include "app/shell/page_find.h"

#include <utility>

#include "app/platform/log.h"

namespace orvia {

PageFind::PageFind(ScreenContext& screen, std::function<void()> changed)
    : screen_(screen), changed_(std::move(changed)), tasks_(screen.executor()) {}

void PageFind::notify() {
  if (changed_) changed_();
}

void PageFind::open() {
  if (open_) return;
  open_ = true;
  if (!query_.empty()) start(Step::Search);
  notify();
}

void PageFind::close() {
  if (!open_) return;
  open_ = false;
  finishSearch();
  notify();
}

void PageFind::setQuery(std::string text) {
  if (text == query_) return;
  query_ = std::move(text);
  if (!open_) return;
  if (query_.empty())
    finishSearch();
  else
    start(Step::Search);
  notify();
}

void PageFind::next() {
  if (open_ && !query_.empty()) start(Step::Next);
}

void PageFind::previous() {
  if (open_ && !query_.empty()) start(Step::Previous);
}

void PageFind::followActiveTab() {
  if (!open_ || query_.empty()) return;
  const auto tab = screen_.tabList().active();
  if (tab == nullptr) return;
  // A tab whose view came only now is searched too.
  if (tab->id == searchedTab_ && tab->controller == searchedView_.lock()) return;
  start(Step::Search);
  notify();
}

void PageFind::finishSearch() {
  ++generation_;
  matches_.reset();
  searchedTab_.clear();
  if (const auto view = std::exchange(searchedView_, {}).lock()) {
    // The view is passed as a parameter because a coroutine keeps its parameters in its own frame.
    // A capture would live in the temporary lambda, which is gone once this statement ends.
    tasks_.spawn([](std::shared_ptr<BrowserViewController> v) -> Task<void> { (void)co_await v->findFinish(); }(view),
                 "findFinish");
  }
}

void PageFind::start(Step step) {
  const auto tab = screen_.tabList().active();
  const auto controller = tab != nullptr ? tab->controller : nullptr;
  // Next and previous walk the matches where they are; anywhere else the
  // query is searched afresh.
  if (step != Step::Search && (tab == nullptr || tab->id != searchedTab_ || controller != searchedView_.lock()))
    step = Step::Search;
  if (step == Step::Search) {
    // The same view simply searches again; WebKit moves its highlights.
    if (controller == nullptr || controller != searchedView_.lock()) finishSearch();
    // Only a fresh search clears the count; next and previous leave the old one on show until
    // their answer comes.
    matches_.reset();
    if (tab == nullptr) return;
    // Recorded even when the tab has no view yet. followActiveTab() then sees nothing new until a
    // view appears, and searches at that point.
    searchedTab_ = tab->id;
    searchedView_ = controller;
  }
  if (controller == nullptr) return;
  tasks_.spawn(run(controller, tab->id, step, query_, ++generation_), "find");
}

Task<void> PageFind::run(std::shared_ptr<BrowserViewController> controller, std::string tabId, Step step,
                         std::string text, unsigned generation) {
  // One co_await per statement: GCC 12 mishandles them inside ?:.
  Result<int> found = Error{""};
  if (step == Step::Search) {
    found = co_await controller->findText(text);
  } else if (step == Step::Next) {
    found = co_await controller->findNext();
  } else {
    found = co_await controller->findPrevious();
  }
  if (!screen_.attached() || generation != generation_) co_return;
  if (!found) {
    debugLog("❌ Error al buscar [" + tabId + "]: " + found.error());
    co_return;
  }
  if (step == Step::Search) debugLog("🔍 Coincidencias [" + tabId + "]: " + std::to_string(found.value()));
  matches_ = found.value();
  notify();
}

}  // namespace orvia
