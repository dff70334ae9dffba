#include "app/platform/testing/memory_use.h"

#include <windows.h>

#include <psapi.h>

#include <cstddef>

namespace orvia::testing {

// The working set is what Windows keeps resident for the process.
// K32GetProcessMemoryInfo is kernel32's own, so no psapi import is needed.
std::size_t residentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<std::size_t>(counters.WorkingSetSize);
}

}  // namespace orvia::testing
