// orvia_app: the Linux host program.
#include "linux/allocator.h"
#include "linux/host_window.h"
#include "linux/plugin_registrant.h"

#include "app/platform/startup_trace.h"

// The allocator is settled before RunHost creates the engine; RunHost's result is the program's
// exit code.
int main(int argc, char** argv) {
  orvia::startupStep("main");
  orvia::host::SettleAllocatorForLongRuns();
  return orvia::host::RunHost(argc, argv, orvia::host::EngineApi::real(), orvia::host::NativePlugins());
}
