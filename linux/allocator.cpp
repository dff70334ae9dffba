/*
 * Sets the mmap threshold here with mallopt and for child processes through the inherited tunables
 * variable.
 */
#include "linux/allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/allocator_tuning.h"

namespace orvia::host {

void SettleAllocatorForLongRuns() {
  (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockThreshold));
  // Read before setenv replaces it; unset becomes nullopt, which differs from an empty value.
  const char* user = std::getenv(kTunablesVariable);
  const std::string engine =
      tunablesForEngineProcesses(user != nullptr ? std::optional<std::string_view>(user) : std::nullopt);
  ::setenv(kTunablesVariable, engine.c_str(), 1);
}

}  // namespace orvia::host
