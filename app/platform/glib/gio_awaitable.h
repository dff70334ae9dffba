// One GIO `_async`/`_finish` pair as an awaitable. The operation gets a
// GCancellable that is cancelled when the awaiting task is abandoned; this
// code owns exactly one reference to it on every path (finished, failed or
// abandoned), and the callback resumes the task only through the executor.
#pragma once

#include <gio/gio.h>

#include <exception>
#include <memory>
#include <utility>

#include "app/platform/task.h"

namespace orvia {

// `start(cancellable, callback, data)` begins the operation;
// `finish(source, result)` turns its result into a T (it may throw: the
// awaiting task then sees the exception).
template <typename T, typename Start, typename Finish>
Task<T> gioAwait(Start start, Finish finish) {
  Async<T> done;
  std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); });
  done.onAbandon([cancellable] { g_cancellable_cancel(cancellable.get()); });

  struct Pending {
    Resolver<T> resolver;
    Finish finish;
    std::shared_ptr<GCancellable> cancellable;
  };
  auto* pending = new Pending{done.resolver(), std::move(finish), cancellable};
  GAsyncReadyCallback callback = [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    try {
      p->resolver.resolve(p->finish(source, result));
    } catch (...) {
      p->resolver.reject(std::current_exception());
    }
  };
  start(cancellable.get(), callback, pending);
  cancellable.reset();
  co_return co_await std::move(done);
}

}  // namespace orvia
