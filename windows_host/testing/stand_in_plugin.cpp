// Stand-in for one native plug-in library. Built once per plug-in with its
// entry's name; it records that it was registered and publishes a service
// under its plug-in name, as the real ones do.
#define ORVIA_PLUGIN_IMPLEMENTATION
#include "native_plugins.h"
#include "testing/test_log.h"

#include <string>

extern "C" void ORVIA_STAND_IN_PLUGIN_ENTRY(OrviaPluginRegistrarRef registrar) {
  static int service = 0;
  testing_support::AppendTestLog(std::string("plugin_register " ORVIA_STAND_IN_PLUGIN_NAME " registrar=") +
                                 OrviaPluginRegistrarGetName(registrar));
  OrviaPluginRegistrarPublishService(registrar, ORVIA_STAND_IN_PLUGIN_NAME, &service, nullptr);
}
