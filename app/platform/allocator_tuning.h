// How the client's processes hand freed memory back to the system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvia {

// glibc raises its threshold for giving large blocks their own mapping each
// time such a block is freed, up to 32 MB. After the first frames, the
// window-sized buffers that views paint into then come from the heap, and
// once freed they stay there among live blocks: about 4 MB more per tab in
// the UI process and a few MB in the web process, never given back. With a
// fixed threshold they are unmapped when freed. 1 MiB keeps those buffers
// apart while the many smaller blocks of start-up stay in the heap: at
// glibc's starting value (128 KiB) the first page took 0.1-0.3 s longer.
inline constexpr std::size_t kLargeBlockThreshold = std::size_t{1024} * 1024;
inline constexpr char kTunablesVariable[] = "GLIBC_TUNABLES";

// GLIBC_TUNABLES for the engine's own processes, from the value the user
// started the client with: the fixed threshold added, unless the user set a
// threshold of their own.
std::string tunablesForEngineProcesses(std::optional<std::string_view> user);

// GLIBC_TUNABLES for the programs the client starts for the user (browser,
// mail, Zoom, an installer): the value without the entry added above.
// nullopt: the variable is unset.
std::optional<std::string> tunablesForUserPrograms(std::optional<std::string_view> current);

}  // namespace orvia
