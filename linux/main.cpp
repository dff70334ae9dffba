// orvia_app: the Linux host program.
#include "linux/allocator.h"
#include "linux/host_window.h"
#include "linux/plugin_registrant.h"

int main(int argc, char** argv) {
  // Comes first because RunHost initialises GTK and creates the engine, either of which may start
  // threads.
  orvia::host::SettleAllocatorForLongRuns();
  return orvia::host::RunHost(argc, argv, orvia::host::EngineApi::real(), orvia::host::NativePlugins());
}
