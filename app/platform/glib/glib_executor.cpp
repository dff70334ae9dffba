/*
 * Turns each function into a one-shot source on GLib's default main context. `sources_` maps our
 * id to GLib's until the source is dispatched, cancelled or removed with the executor.
 */
#include "app/platform/glib/glib_executor.h"

#include <glib.h>

#include <exception>
#include <string>
#include <utility>

#include "app/platform/log.h"

namespace orvia {

// Owned by its GLib source, whose destroy callback deletes it whether it ran or was removed.
struct GlibExecutor::Pending {
  GlibExecutor* owner;
  std::weak_ptr<int> ownerAlive;
  TimerId id;
  std::function<void()> fn;
};

GlibExecutor::GlibExecutor() = default;

GlibExecutor::~GlibExecutor() {
  // From here on `dispatch` sees the owner as expired and touches neither it nor `fn`.
  alive_.reset();
  for (auto& [id, source] : sources_) g_source_remove(source);
}

void GlibExecutor::post(std::function<void()> fn) { postAfter(Millis(0), std::move(fn)); }

Executor::TimerId GlibExecutor::postAfter(Millis delay, std::function<void()> fn) {
  TimerId id = ++lastId_;
  auto* pending = new Pending{this, alive_, id, std::move(fn)};
  auto destroy = [](void* data) { delete static_cast<Pending*>(data); };
  // Zero and negative delays become an idle source, at the same priority as the timers instead of
  // the lower idle default.
  unsigned source = delay.count() <= 0 ? g_idle_add_full(G_PRIORITY_DEFAULT, &GlibExecutor::dispatch, pending, destroy)
                                       : g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                                            &GlibExecutor::dispatch, pending, destroy);
  sources_.emplace(id, source);
  return id;
}

void GlibExecutor::cancel(TimerId id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  g_source_remove(it->second);
  sources_.erase(it);
}

int GlibExecutor::dispatch(void* data) noexcept {
  auto* pending = static_cast<Pending*>(data);
  if (pending->ownerAlive.expired()) return G_SOURCE_REMOVE;
  // Erased before the call: `fn` may cancel its own id, which then finds nothing, or destroy the
  // executor, which isn't used afterwards.
  pending->owner->sources_.erase(pending->id);
  try {
    pending->fn();
  } catch (const std::exception& e) {
    debugLog(std::string("Unhandled error on the UI loop: ") + e.what());
  } catch (...) {
    debugLog("Unhandled error on the UI loop");
  }
  return G_SOURCE_REMOVE;
}

}  // namespace orvia
