/*
 * Awaits a GTask-based operation through `gioAwait` and watches the life of its cancellable, once
 * when the call finishes and once when its scope ends first. SlowOperation records the cancellable
 * and its end, and `spinUntil` drives the default main context until a flag turns true.
 */
#include "app/platform/glib/gio_awaitable.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/platform/glib/glib_executor.h"

namespace orvia {
namespace {

// A GIO-style operation that finishes after `delayMs` unless cancelled;
// it remembers the cancellable it was given, weakly, to see when it goes.
struct SlowOperation {
  // Borrowed, without a reference: usable only while `finalized` is false.
  GCancellable* seen = nullptr;
  bool finalized = false;

  Task<std::string> run(int delayMs) {
    return gioAwait<std::string>(
        [this, delayMs](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          seen = cancellable;
          // A weak reference doesn't keep the object alive, so the notice comes when the last real
          // owner lets go.
          g_object_weak_ref(
              G_OBJECT(cancellable),
              [](gpointer self, GObject*) { static_cast<SlowOperation*>(self)->finalized = true; }, this);
          GTask* task = g_task_new(nullptr, cancellable, callback, data);
          g_task_set_return_on_cancel(task, TRUE);
          g_timeout_add(
              static_cast<guint>(delayMs),
              [](gpointer t) -> gboolean {
                auto* gtask = G_TASK(t);
                // A task may return only once: when cancelled, the first call returns the error
                // and answers TRUE, which skips "done".
                if (!g_task_return_error_if_cancelled(gtask)) g_task_return_pointer(gtask, g_strdup("done"), g_free);
                // Drops the reference from `g_task_new`.
                g_object_unref(gtask);
                return G_SOURCE_REMOVE;
              },
              task);
        },
        [](GObject*, GAsyncResult* result) -> std::string {
          GError* error = nullptr;
          char* text = static_cast<char*>(g_task_propagate_pointer(G_TASK(result), &error));
          // The success value is never null, so null means an error; the throw reaches the
          // awaiting task as a rejection.
          if (text == nullptr) {
            std::string message = error != nullptr ? error->message : "failed";
            g_clear_error(&error);
            throw std::runtime_error(message);
          }
          std::string out = text;
          // The propagated string belongs to the caller, hence the copy and the free.
          g_free(text);
          return out;
        });
  }
};

void spinUntil(const bool& flag, int limitMs = 2000) {
  // GLib's clock counts microseconds: 2000 ms become 2,000,000.
  const gint64 end = g_get_monotonic_time() + limitMs * 1000;
  while (!flag && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
}

TEST(GioAwaitTest, FinishedAndAbandonedCallsEachReleaseTheirCancellable) {
  GlibExecutor executor;
  {
    SlowOperation op;
    std::optional<std::string> answer;
    bool over = false;
    TaskScope scope(executor);
    // The lambda takes references as parameters, not captures: parameters live in the coroutine's
    // frame, while the closure is gone after this statement.
    scope.spawn(
        [](SlowOperation& o, std::optional<std::string>& out, bool& done) -> Task<void> {
          out = co_await o.run(10);
          done = true;
        }(op, answer, over),
        "op");
    spinUntil(over);
    EXPECT_EQ(answer, "done");
    spinUntil(op.finalized);
    EXPECT_TRUE(op.finalized) << "the cancellable of a finished call leaked";
  }
  {
    SlowOperation op;
    bool resumed = false;
    {
      TaskScope scope(executor);
      scope.spawn(
          [](SlowOperation& o, bool& r) -> Task<void> {
            (void)co_await o.run(30);
            r = true;
          }(op, resumed),
          "op");
      // No loop iteration has run yet, so `spawn` itself took the task as far as the operation.
      ASSERT_NE(op.seen, nullptr);
    }  // abandoned while running
    // The order matters: `seen` may be read only if the object still exists.
    EXPECT_TRUE(op.finalized || g_cancellable_is_cancelled(op.seen));
    // The GTask holds its own reference until the 30 ms timer fires, so the loop has to go on
    // after the abandonment.
    spinUntil(op.finalized);
    EXPECT_TRUE(op.finalized) << "the cancellable of an abandoned call leaked";
    EXPECT_FALSE(resumed);
  }
}

}  // namespace
}  // namespace orvia
