#include "app/platform/testing/memory_use.h"

// GCC and Clang both say so when the build instruments memory. GCC 12
// ships the sanitizer's allocator interface without its header.
#if defined(__SANITIZE_ADDRESS__)
#define ORVIA_HEAP_COUNTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVIA_HEAP_COUNTED 1
#endif
#endif

#ifdef ORVIA_HEAP_COUNTED
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace orvia::testing {

MemoryUse memoryInUse() {
  MemoryUse use;
  use.resident = residentBytes();
#ifdef ORVIA_HEAP_COUNTED
  use.allocated = __sanitizer_get_current_allocated_bytes();
#endif
  return use;
}

std::size_t steadyFigure(const MemoryUse& use) { return use.allocated.value_or(use.resident); }

std::string steadyFigureName(const MemoryUse& use) {
  return use.allocated ? "live heap (AddressSanitizer)" : "resident memory";
}

}  // namespace orvia::testing
