/*
 * Checks a cached flag, then under one lock records the step's name and prints its line, with the
 * process's age taken from millisSinceProcessStart().
 */
#include "app/platform/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace orvia {
namespace {

bool traceWanted() {
  static const bool wanted = [] {
    const char* value = std::getenv("ORVIA_STARTUP_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return wanted;
}

}  // namespace

void startupStep(std::string_view step) noexcept {
  if (!traceWanted()) return;
  try {
    static std::mutex guard;
    static std::set<std::string, std::less<>> seen;
    const std::lock_guard lock(guard);
    if (seen.contains(step)) return;
    // Recorded before printing, so a step whose line fails is not tried again.
    seen.emplace(step);
    const auto monotonic =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const std::optional<double> since = millisSinceProcessStart();
    // A string_view need not end in a null, so its length is passed; -1.0 ms means the process
    // start is unknown.
    std::fprintf(stderr, "⏱ Arranque: %.*s %.1f ms (monotonic %lld us)\n", static_cast<int>(step.size()), step.data(),
                 since.value_or(-1.0), static_cast<long long>(monotonic.count()));
  } catch (...) {
    // A trace that cannot be written changes nothing of the start.
  }
}

}  // namespace orvia
