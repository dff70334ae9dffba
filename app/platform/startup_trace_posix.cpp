#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/platform/startup_trace.h"

namespace orvia {

std::optional<double> millisSinceProcessStart() {
  // Field 22 of /proc/self/stat: the start in clock ticks since boot, the
  // clock that CLOCK_BOOTTIME reads (a tick is 10 ms on most systems).
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (field.empty() || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  const double startMs = std::stod(field) * 1000.0 / static_cast<double>(ticksPerSecond);
  const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  return nowMs - startMs;
}

}  // namespace orvia
