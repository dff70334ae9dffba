#include "linux/plugin_registrant.h"

extern "C" void OrviaPushCorePluginRegister(OrviaPluginRegistrarRef) {
  // The desktop gets no push token; the native half only has to exist.
}

namespace orvia::host {

std::vector<NativePlugin> NativePlugins() {
  return {
      {"PushCorePlugin", &OrviaPushCorePluginRegister},       {"InAppBrowserPlugin", &OrviaInAppBrowserPluginRegister},
      {"PermissionsPlugin", &OrviaPermissionsPluginRegister}, {"SharePlugin", &OrviaSharePluginRegister},
      {"UrlLauncherPlugin", &OrviaUrlLauncherPluginRegister},
  };
}

}  // namespace orvia::host
