// Find in page. WebKit answers each search with a signal and no reference
// to the search: the searches wait in order for their count.
#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "plugins/in_app_browser/view_core.h"

namespace orvia::webkit::detail {
namespace {

constexpr auto kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint kMaxFindMatches = 1000;

}  // namespace

// Queues a resolver, starts the search, then waits until one of the two signal handlers reaches
// answerFind. Each start must bring exactly one signal: a missing or extra one would shift the
// queue and hand later callers a count that is not theirs.
Task<Result<int>> ViewCore::find(std::function<void(WebKitFindController*)> start) {
  Async<Result<int>> answer;
  // Queued before the search starts, so that an answer finds its waiter in place.
  findWaiters_.push_back(answer.resolver());
  start(webkit_web_view_get_find_controller(view_));
  co_return co_await std::move(answer);
}

Task<Result<int>> ViewCore::step(std::function<void(WebKitFindController*)> start) {
  // WebKit has nothing to go on before a first search.
  if (lastFindText.empty()) co_return 0;
  // It counts only when it searches; a step reports the one match it went to.
  const Result<int> found = co_await find(std::move(start));
  // Errors and 0 pass unchanged; otherwise the stored total replaces the count. If a search found
  // 12, a step that WebKit answers with 1 returns 12.
  if (!found || found.value() == 0) co_return found;
  co_return lastFindCount;
}

void ViewCore::answerFind(Result<int> count) {
  if (findWaiters_.empty()) return;
  // Taken out of the queue before it is resolved, so the queue is already in order if the resumed
  // code starts another search.
  auto waiter = std::move(findWaiters_.front());
  findWaiters_.pop_front();
  waiter.resolve(std::move(count));
}

void ViewCore::onFoundText(WebKitFindController*, guint count, gpointer data) noexcept {
  guarded("Find answer", [&] { static_cast<ViewCore*>(data)->answerFind(static_cast<int>(count)); });
}

void ViewCore::onFailedToFindText(WebKitFindController*, gpointer data) noexcept {
  // No match is an answer of 0, not an error. It must use up its waiter, or the next count would
  // go to this caller.
  guarded("Find answer", [&] { static_cast<ViewCore*>(data)->answerFind(0); });
}

Task<Result<int>> WebKitController::findText(std::string text) {
  // The locked pointer keeps the core alive across the wait. The view is checked separately,
  // because a core can remain after its view is gone.
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  core->lastFindText = text;
  const Result<int> found = co_await core->find([&text](WebKitFindController* finder) {
    webkit_find_controller_search(finder, text.c_str(), kFindOptions, kMaxFindMatches);
  });
  // A newer search may have replaced the text during the wait. If "cat" is answered after "dog"
  // was asked, the caller of "cat" still gets its count, but later steps do not report it.
  if (found && core->lastFindText == text) core->lastFindCount = found.value();
  co_return found;
}

Task<Result<int>> WebKitController::findNext() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  co_return co_await core->step([](WebKitFindController* finder) { webkit_find_controller_search_next(finder); });
}

Task<Result<int>> WebKitController::findPrevious() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  co_return co_await core->step([](WebKitFindController* finder) { webkit_find_controller_search_previous(finder); });
}

Task<Status> WebKitController::findFinish() {
  auto core = core_.lock();
  if (!core || core->view() == nullptr) co_return viewGone();
  // With the text empty, later steps return 0 without calling WebKit, and a count still on its way
  // for the old text is not stored.
  core->lastFindText.clear();
  core->lastFindCount = 0;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(core->view()));
  co_return okStatus();
}

}  // namespace orvia::webkit::detail
