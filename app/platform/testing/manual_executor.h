// An executor with a virtual clock for tests: nothing runs until the test
// drains the queue or advances time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <utility>

#include "app/platform/executor.h"

namespace orvia::testing {

class ManualExecutor final : public Executor {
 public:
  void post(std::function<void()> fn) override { postAfter(Millis(0), std::move(fn)); }
  TimerId postAfter(Millis delay, std::function<void()> fn) override {
    TimerId id = ++lastId_;
    queue_.emplace(Key{now_ + delay, id}, std::move(fn));
    return id;
  }
  void cancel(TimerId id) override {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->first.id == id) {
        queue_.erase(it);
        return;
      }
    }
  }
  Clock::time_point now() const override { return now_; }
  std::chrono::system_clock::time_point wallNow() const override { return wallStart_ + (now_ - Clock::time_point{}); }

  // Runs everything due now, including work that it posts for now.
  std::size_t runUntilIdle() { return advance(Millis(0)); }

  // Moves the clock forward step by step, running each callback at its time.
  std::size_t advance(Millis by) {
    const Clock::time_point end = now_ + by;
    std::size_t ran = 0;
    while (!queue_.empty() && queue_.begin()->first.due <= end) {
      auto node = queue_.extract(queue_.begin());
      now_ = std::max(now_, node.key().due);
      node.mapped()();
      ++ran;
    }
    now_ = end;
    return ran;
  }

  std::size_t pendingCount() const { return queue_.size(); }
  void setWallStart(std::chrono::system_clock::time_point t) { wallStart_ = t; }

 private:
  struct Key {
    Clock::time_point due;
    TimerId id;
    bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
  };
  std::map<Key, std::function<void()>> queue_;
  Clock::time_point now_{};
  std::chrono::system_clock::time_point wallStart_ =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'000));
  TimerId lastId_ = 0;
};

}  // namespace orvia::testing
