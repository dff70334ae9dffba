// The UI loop as the app sees it. Everything the app does runs on it: posted
// work, timers and every coroutine resumption.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvia {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

class Executor {
 public:
  using TimerId = std::uint64_t;

  virtual ~Executor() = default;
  virtual void post(std::function<void()> fn) = 0;
  // One-shot; returns an id for cancel(). Ids are never 0.
  virtual TimerId postAfter(Millis delay, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;
  virtual Clock::time_point now() const = 0;
  // Wall-clock time, for values that leave the process (device id, logs).
  virtual std::chrono::system_clock::time_point wallNow() const = 0;
};

// A cancellable timer owned by whoever keeps it. Destroying a Timer does not
// cancel it (a timer "not kept" keeps firing); cancel() does.
class Timer {
 public:
  enum class Kind { OneShot, Periodic };

  static std::shared_ptr<Timer> start(Executor& executor, Kind kind, Millis period, std::function<void()> tick);
  void cancel();
  bool active() const { return active_; }

 private:
  Timer(Executor& executor, Kind kind, Millis period, std::function<void()> tick);
  void arm();

  Executor& executor_;
  Kind kind_;
  Millis period_;
  std::function<void()> tick_;
  Executor::TimerId pending_ = 0;
  bool active_ = true;
  std::weak_ptr<Timer> self_;
};

}  // namespace orvia
