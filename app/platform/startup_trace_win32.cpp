/*
 * Takes the process's age as the system time now minus the process's creation time, both read as
 * FILETIMEs.
 */
#include <windows.h>

#include "app/platform/startup_trace.h"

namespace orvia {

std::optional<double> millisSinceProcessStart() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return std::nullopt;
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  auto hundredNs = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // FILETIME counts 100 ns units: a difference of 25,000 gives 2.5 ms.
  return static_cast<double>(hundredNs(now) - hundredNs(created)) / 10000.0;
}

}  // namespace orvia
