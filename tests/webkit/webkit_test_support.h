// What the tests on real WebKitGTK views share: running the loop until
// something happens, a screen host that asks nothing, and cleaning up a
// browser profile folder.
#pragma once

#include <glib.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "app/shell/screen_state.h"

namespace orvia::webkit_tests {

// Runs the loop until `done` or the time-out; false on time-out. Short
// sleeps between idle iterations leave the web and network processes the
// processor on a busy machine.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
  const gint64 end = g_get_monotonic_time() + timeoutMs * 1000LL;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Runs the loop for `ms`.
inline void spin(int ms) {
  const gint64 end = g_get_monotonic_time() + ms * 1000LL;
  while (g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

class QuietHost final : public ScreenHost {
 public:
  void requestRebuild() override {}
  void observeLifecycle(std::function<void(AppLifecycleState)>) override {}
  void stopObservingLifecycle() override {}
  void exitProcess(int) override {}
};

// The network process may still be writing the profile's cache: best effort.
inline void removeProfileFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace orvia::webkit_tests
