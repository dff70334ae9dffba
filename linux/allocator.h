#pragma once

namespace orvia::host {

// Fixes glibc's large-block threshold in this process and, through
// GLIBC_TUNABLES, in the engine's processes started later, so memory a hidden
// tab no longer paints with goes back to the system. Call first thing in
// main: it changes the environment, which is safe only while no other thread
// runs.
void SettleAllocatorForLongRuns();

}  // namespace orvia::host
