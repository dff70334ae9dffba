// Coroutines of the app. A Task starts when awaited or spawned into a
// TaskScope; it resumes only through the Executor, never from inside a C
// callback. When the scope that owns a chain of tasks goes away, every
// suspended frame of that chain is destroyed and nothing of it runs again.
#pragma once

#include <coroutine>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/platform/executor.h"

namespace orvia {

// What every frame of one spawned chain shares.
struct TaskContext {
  Executor* executor = nullptr;
  std::weak_ptr<void> alive;  // expires when the chain's scope drops it
};

struct PromiseBase {
  TaskContext context;
  std::coroutine_handle<> continuation;
};

namespace detail {
struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <typename P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) const noexcept {
    if (auto next = h.promise().continuation) return next;
    return std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task;

namespace detail {
template <typename T>
struct TaskPromise : PromiseBase {
  std::optional<T> value;
  std::exception_ptr error;
  Task<T> get_return_object();
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void return_value(T v) { value.emplace(std::move(v)); }
  void unhandled_exception() { error = std::current_exception(); }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};
template <>
struct TaskPromise<void> : PromiseBase {
  std::exception_ptr error;
  Task<void> get_return_object();
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void return_void() {}
  void unhandled_exception() { error = std::current_exception(); }
  void take() {
    if (error) std::rethrow_exception(error);
  }
};
}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool await_ready() const noexcept { return false; }
  template <typename P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
    handle_.promise().context = parent.promise().context;
    handle_.promise().continuation = parent;
    return handle_;
  }
  T await_resume() { return handle_.promise().take(); }

 private:
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

namespace detail {
template <typename T>
Task<T> TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

namespace detail {
struct ScopeRoot;
}

// Owns the started-and-not-awaited operations of one object. An exception
// that leaves such an operation is logged with its name and goes no further.
class TaskScope {
 public:
  explicit TaskScope(Executor& executor);
  ~TaskScope();
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;

  enum class StartAt { Now, NextTurn };
  // Runs `task` up to its first suspension: at once, or on the executor's
  // next turn (from inside a C callback, whose caller must not see the
  // task's effects before it returns).
  void spawn(Task<void> task, std::string name, StartAt start = StartAt::Now);
  // Drops every suspended operation; none of them resumes afterwards.
  void cancelAll();
  std::size_t pending() const { return roots_.size(); }
  Executor& executor() const { return executor_; }

 private:
  friend struct detail::ScopeRoot;
  Executor& executor_;
  std::list<std::unique_ptr<detail::ScopeRoot>> roots_;
};

// Suspends the calling task for `delay`; resumes on the loop.
struct SleepFor {
  Millis delay;
  bool await_ready() const noexcept { return false; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) const {
    const TaskContext& ctx = h.promise().context;
    ctx.executor->postAfter(delay, [alive = ctx.alive, h] {
      if (!alive.expired()) h.resume();
    });
  }
  void await_resume() const noexcept {}
};

// The bridge from a callback-style operation to a coroutine. The operation
// keeps the Resolver and calls resolve() from its callback; the awaiting
// task then resumes through the executor. If the awaiting frame is destroyed
// first, `onAbandon` runs (for example to cancel a GCancellable) and a later
// resolve() does nothing.
template <typename T>
class Resolver;

template <typename T>
class Async {
 public:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    TaskContext context;
    std::function<void()> onAbandon;
    bool finished = false;
  };

  Async() : state_(std::make_shared<State>()) {}
  Async(Async&&) noexcept = default;
  Async& operator=(Async&&) noexcept = default;
  ~Async() {
    if (state_ && !state_->finished && state_->onAbandon) {
      auto abandon = std::move(state_->onAbandon);
      state_->waiter = {};
      abandon();
    }
  }

  Resolver<T> resolver() const { return Resolver<T>(state_); }
  void onAbandon(std::function<void()> fn) { state_->onAbandon = std::move(fn); }

  bool await_ready() const noexcept { return state_->finished; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) {
    state_->waiter = h;
    state_->context = h.promise().context;
  }
  T await_resume() {
    state_->onAbandon = nullptr;
    if (state_->error) std::rethrow_exception(state_->error);
    return std::move(*state_->value);
  }

 private:
  std::shared_ptr<State> state_;
};

template <typename T>
class Resolver {
 public:
  explicit Resolver(std::shared_ptr<typename Async<T>::State> state) : state_(std::move(state)) {}

  void resolve(T value) {
    if (auto s = claim()) {
      s->value.emplace(std::move(value));
      wake(s);
    }
  }
  void reject(std::exception_ptr error) {
    if (auto s = claim()) {
      s->error = std::move(error);
      wake(s);
    }
  }

 private:
  std::shared_ptr<typename Async<T>::State> claim() {
    auto s = state_.lock();
    if (!s || s->finished) return nullptr;
    s->finished = true;
    return s;
  }
  static void wake(const std::shared_ptr<typename Async<T>::State>& s) {
    if (!s->waiter) return;  // not suspended yet: await_ready sees `finished`
    auto h = std::exchange(s->waiter, {});
    s->context.executor->post([alive = s->context.alive, h] {
      if (!alive.expired()) h.resume();
    });
  }
  std::weak_ptr<typename Async<T>::State> state_;
};

}  // namespace orvia
