#include "app/platform/testing/memory_use.h"

#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace orvia::testing {

// The second field of /proc/self/statm is the resident set, in pages.
std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace orvia::testing
