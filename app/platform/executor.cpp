#include "app/platform/executor.h"

#include <utility>

namespace orvia {

std::shared_ptr<Timer> Timer::start(Executor& executor, Kind kind, Millis period, std::function<void()> tick) {
  std::shared_ptr<Timer> timer(new Timer(executor, kind, period, std::move(tick)));
  timer->self_ = timer;
  timer->arm();
  return timer;
}

Timer::Timer(Executor& executor, Kind kind, Millis period, std::function<void()> tick)
    : executor_(executor), kind_(kind), period_(period), tick_(std::move(tick)) {}

void Timer::arm() {
  // The pending callback holds the timer alive, so an unkept timer keeps
  // firing until cancelled, as its owner asked.
  pending_ = executor_.postAfter(period_, [self = self_.lock()] {
    self->pending_ = 0;
    if (!self->active_) return;
    if (self->kind_ == Kind::OneShot)
      self->active_ = false;
    else
      self->arm();
    self->tick_();
  });
}

void Timer::cancel() {
  active_ = false;
  if (pending_ != 0) {
    executor_.cancel(pending_);
    pending_ = 0;
  }
}

}  // namespace orvia
