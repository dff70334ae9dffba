/*
 * Checks on the real main context that a sleeping coroutine resumes inside the loop's dispatch,
 * and that a cancelled timer stays silent.
 */
#include "app/platform/glib/glib_executor.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/platform/task.h"

namespace orvia {
namespace {

TEST(GlibExecutorTest, CoroutineOnATimerResumesOnTheLoopThread) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GlibExecutor executor;
  TaskScope scope(executor);
  const auto loopThread = std::this_thread::get_id();
  std::thread::id resumedOn;
  bool insideLoop = false;
  scope.spawn(
      [](std::thread::id& on, bool& inside, GMainLoop* l) -> Task<void> {
        co_await SleepFor{Millis(20)};
        on = std::this_thread::get_id();
        // The depth is 0 outside a dispatch, so a positive one shows that a source callback
        // resumed the coroutine.
        inside = g_main_depth() > 0;
        g_main_loop_quit(l);
      }(resumedOn, insideLoop, loop),
      "op");

  // Ends the loop after 5 s if the coroutine never does, so the checks fail instead of the test
  // hanging.
  const guint guard = g_timeout_add(
      5000,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  // Removed before the loop is released, since the timer holds a bare pointer to it.
  g_source_remove(guard);
  g_main_loop_unref(loop);
  EXPECT_EQ(resumedOn, loopThread);
  EXPECT_TRUE(insideLoop);
}

TEST(GlibExecutorTest, CancelledWorkNeverRuns) {
  GlibExecutor executor;
  bool ran = false;
  const auto id = executor.postAfter(Millis(1), [&] { ran = true; });
  executor.cancel(id);
  // 50,000 µs are 50 ms, well past the 1 ms timer. The iterations don't block, because nothing may
  // be left to wake them.
  const gint64 end = g_get_monotonic_time() + 50'000;
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace orvia
