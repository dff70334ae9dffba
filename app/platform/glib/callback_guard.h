// The one way a C callback (a GSignal handler, a GAsyncReadyCallback) runs
// C++: an exception must not unwind into GLib's C frames, and one that is
// swallowed without a word hides the fault. The guard logs what it caught
// and where, and hands GLib the callback's safe answer instead.
#pragma once

#include <type_traits>
#include <utility>

#include "app/platform/log.h"

namespace orvia {

// Runs `body` and answers what it returns, or `fallback` when it throws.
template <class F>
std::invoke_result_t<F> guarded(const char* where, std::invoke_result_t<F> fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    logCaught(where);
  }
  return fallback;
}

// For callbacks that answer nothing.
template <class F>
requires std::is_void_v<std::invoke_result_t<F>>
void guarded(const char* where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    logCaught(where);
  }
}

}  // namespace orvia
