/*
 * Keeps each spawned task alive as a root coroutine in its TaskScope's list. spawn wraps the task,
 * lists it and starts it now or through the executor; a finished root takes itself off the list.
 * Dropping a root expires its token and destroys its frame, and with it the awaited Task frames.
 */
#include "app/platform/task.h"

#include <exception>

#include "app/platform/log.h"

namespace orvia {

namespace detail {
struct ScopeRoot {
  struct promise_type;
  struct Coro {
    using promise_type = ScopeRoot::promise_type;
    std::coroutine_handle<promise_type> handle;
  };
  struct promise_type : PromiseBase {
    TaskScope* scope = nullptr;
    ScopeRoot* root = nullptr;
    Coro get_return_object() { return Coro{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    struct Finish {
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<promise_type> h) const noexcept {
        promise_type& p = h.promise();
        p.scope->roots_.remove_if([&](const auto& r) { return r.get() == p.root; });
      }
      void await_resume() const noexcept {}
    };
    Finish final_suspend() const noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() noexcept {}
  };
  using Handle = std::coroutine_handle<promise_type>;

  static Coro run(Task<void> task, std::string name) {
    try {
      co_await task;
    } catch (const std::exception& e) {
      debugLog("Unhandled error in " + name + ": " + e.what());
    } catch (...) {
      debugLog("Unhandled error in " + name);
    }
  }

  ~ScopeRoot() {
    // Expires the token before the frame's destructors run, so resumptions already queued for this
    // chain find it dead.
    alive.reset();
    if (handle) handle.destroy();
  }

  Handle handle;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

}  // namespace detail

TaskScope::TaskScope(Executor& executor) : executor_(executor) {}

TaskScope::~TaskScope() { cancelAll(); }

void TaskScope::cancelAll() {
  // Emptied before any frame is destroyed, so destructors that run in the frames see a scope with
  // nothing pending.
  auto roots = std::move(roots_);
  roots_.clear();
  roots.clear();
}

void TaskScope::spawn(Task<void> task, std::string name, StartAt start) {
  auto root = std::make_unique<detail::ScopeRoot>();
  detail::ScopeRoot* raw = root.get();
  root->handle = detail::ScopeRoot::run(std::move(task), std::move(name)).handle;
  auto& promise = root->handle.promise();
  promise.scope = this;
  promise.root = raw;
  // Must precede the first resume: each awaited Task copies its context from the parent's promise.
  promise.context = TaskContext{&executor_, root->alive};
  roots_.push_back(std::move(root));
  if (start == StartAt::Now) {
    // A task that never suspends finishes and frees its root in here, so raw must not be used
    // afterwards.
    raw->handle.resume();
    return;
  }
  executor_.post([alive = std::weak_ptr<int>(raw->alive), handle = raw->handle] {
    if (!alive.expired()) handle.resume();
  });
}

}  // namespace orvia
