// What this process holds, for the load tests that check that a long run
// gives its memory back: its resident pages and, under AddressSanitizer, the
// heap still allocated. The sanitizer keeps freed blocks resident in its
// quarantine (up to 256 MiB) so that a late use of one is caught; resident
// memory then grows with every block freed, so there the live heap is what
// tells a leak from a steady state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orvia::testing {

struct MemoryUse {
  std::size_t resident = 0;              // bytes; 0 where the system would not tell
  std::optional<std::size_t> allocated;  // live heap bytes, under AddressSanitizer only
};

MemoryUse memoryInUse();
// The resident pages alone (the system's half).
std::size_t residentBytes();

// The figure a steady state keeps: the live heap where the sanitizer counts
// it, resident memory elsewhere.
std::size_t steadyFigure(const MemoryUse& use);
// Which figure steadyFigure gives, for messages.
std::string steadyFigureName(const MemoryUse& use);

}  // namespace orvia::testing
