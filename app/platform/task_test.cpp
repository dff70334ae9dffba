/*
 * Drives coroutines and timers on a ManualExecutor, whose virtual clock moves when a test advances
 * it, so delays can be checked to the millisecond. Each task test spawns into a TaskScope and
 * checks what ran, what was freed or what was logged. Scopes are declared after the loop they
 * refer to, so they are destroyed first.
 */
#include "app/platform/task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/platform/log.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

// The sink holds this object's address, so the destructor must take it out before lines is gone.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { setLogSink(nullptr); }
};

Task<int> delayedValue(int value, Millis delay) {
  co_await SleepFor{delay};
  co_return value;
}

TEST(TaskTest, SuspendedOnTimerResumesOnlyWhenTheLoopRunsIt) {
  testing::ManualExecutor loop;
  TaskScope scope(loop);
  std::vector<std::string> steps;
  // The lambda takes steps as a parameter, not a capture: parameters are kept in the coroutine
  // frame, while the closure dies with this statement, before the task resumes.
  scope.spawn(
      [](std::vector<std::string>& out) -> Task<void> {
        out.push_back("start");
        const int v = co_await delayedValue(7, Millis(100));
        out.push_back("got " + std::to_string(v));
      }(steps),
      "op");

  EXPECT_EQ(steps, std::vector<std::string>{"start"});
  // One short of the 100 ms delay; the 1 ms step below then reaches it exactly.
  loop.advance(Millis(99));
  EXPECT_EQ(steps.size(), 1u);
  loop.advance(Millis(1));
  EXPECT_EQ(steps, (std::vector<std::string>{"start", "got 7"}));
  EXPECT_EQ(scope.pending(), 0u);
}

TEST(TaskTest, NextTurnStartRunsNothingInsideTheCallerAndNothingAfterTheScopeGoes) {
  testing::ManualExecutor loop;
  std::vector<std::string> steps;
  {
    TaskScope scope(loop);
    scope.spawn(
        [](std::vector<std::string>& out) -> Task<void> {
          out.push_back("ran");
          co_return;
        }(steps),
        "op", TaskScope::StartAt::NextTurn);
    EXPECT_TRUE(steps.empty());
    loop.runUntilIdle();
    EXPECT_EQ(steps, std::vector<std::string>{"ran"});
    EXPECT_EQ(scope.pending(), 0u);

    // Its start is still queued when the block ends; the queued call later finds the token expired
    // and leaves the destroyed frame alone.
    scope.spawn(
        [](std::vector<std::string>& out) -> Task<void> {
          out.push_back("late");
          co_return;
        }(steps),
        "op", TaskScope::StartAt::NextTurn);
  }
  loop.runUntilIdle();
  EXPECT_EQ(steps, std::vector<std::string>{"ran"});
}

TEST(TaskTest, DestroyingTheScopeStopsContinuationsQuietly) {
  testing::ManualExecutor loop;
  bool continued = false;
  bool frameDestroyed = false;
  // Lives in the coroutine frame across the sleep, so its destructor shows when that frame is
  // destroyed.
  struct Marker {
    bool* flag;
    ~Marker() { *flag = true; }
  };
  {
    TaskScope scope(loop);
    scope.spawn(
        [](bool& cont, bool& destroyed) -> Task<void> {
          Marker m{&destroyed};
          co_await SleepFor{Millis(50)};
          cont = true;
        }(continued, frameDestroyed),
        "op");
    EXPECT_EQ(scope.pending(), 1u);
  }
  EXPECT_TRUE(frameDestroyed);
  loop.advance(Millis(100));
  EXPECT_FALSE(continued);
}

TEST(TaskTest, ExceptionInUnawaitedOperationIsLoggedAndGoesNoFurther) {
  LogCapture log;
  testing::ManualExecutor loop;
  TaskScope scope(loop);
  scope.spawn(
      []() -> Task<void> {
        // Sleeping first puts the throw inside loop.advance, not inside spawn, which is what
        // EXPECT_NO_THROW watches.
        co_await SleepFor{Millis(10)};
        throw std::runtime_error("boom");
      }(),
      "_initDeviceId");
  EXPECT_NO_THROW(loop.advance(Millis(10)));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Unhandled error in _initDeviceId: boom");
  EXPECT_EQ(scope.pending(), 0u);
}

TEST(TaskTest, AsyncResolvedFromCallbackResumesThroughTheExecutor) {
  testing::ManualExecutor loop;
  TaskScope scope(loop);
  Async<std::string> pending;
  auto resolver = pending.resolver();
  std::string got;
  scope.spawn([](Async<std::string> a, std::string& out) -> Task<void> { out = co_await std::move(a); }(
                                                             std::move(pending), got),
              "op");

  resolver.resolve("done");  // as a C callback would
  EXPECT_EQ(got, "") << "must not resume inside the callback";
  loop.runUntilIdle();
  EXPECT_EQ(got, "done");
}

TEST(TaskTest, AbandonedAsyncCancelsItsOperationAndIgnoresLateResults) {
  testing::ManualExecutor loop;
  bool cancelled = false;
  std::optional<Resolver<int>> resolver;
  {
    TaskScope scope(loop);
    Async<int> pending;
    pending.onAbandon([&] { cancelled = true; });
    // Taken before the move below, which leaves pending without state; the abandon action then
    // runs from the Async in the task's frame.
    resolver.emplace(pending.resolver());
    scope.spawn([](Async<int> a) -> Task<void> { (void)co_await std::move(a); }(std::move(pending)), "op");
  }
  EXPECT_TRUE(cancelled);
  resolver->resolve(1);
  // The state died with the scope, so the weak resolver posted nothing and the loop has no call to
  // run.
  EXPECT_EQ(loop.runUntilIdle(), 0u);
}

TEST(TimerTest, PeriodicTimerKeepsFiringUntilCancelled) {
  testing::ManualExecutor loop;
  int ticks = 0;
  auto timer = Timer::start(loop, Timer::Kind::Periodic, Millis(5000), [&] { ++ticks; });
  // 15000 / 5000 gives ticks at 5, 10 and 15 s.
  loop.advance(Millis(15000));
  EXPECT_EQ(ticks, 3);
  timer->cancel();
  loop.advance(Millis(15000));
  EXPECT_EQ(ticks, 3);
}

TEST(TimerTest, UnkeptTimerFiresAfterItsHandleIsDropped) {
  testing::ManualExecutor loop;
  int ticks = 0;
  // The returned handle is dropped at once, and 4000 / 2000 still gives two ticks.
  Timer::start(loop, Timer::Kind::Periodic, Millis(2000), [&] { ++ticks; });
  loop.advance(Millis(4000));
  EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace orvia
