#include "native_plugins.h"

#include <array>

namespace {

struct NativePlugin {
  const char* registrarName;
  OrviaPluginRegisterEntry registerWithRegistrar;
};

// What the desktop build of Firebase core offers the app: the platform it
// runs on. There is no Firebase configuration on the desktop, so the app's
// push messaging stays without a token.
struct FirebaseCoreService {
  const char* platform;
};

}  // namespace

extern "C" void FirebaseCorePluginRegisterWithRegistrar(OrviaPluginRegistrarRef registrar) {
  static FirebaseCoreService service{"windows"};
  OrviaPluginRegistrarPublishService(registrar, "firebase_core", &service, nullptr);
}

void RegisterNativePlugins(OrviaEngineRef engine) {
  static const std::array<NativePlugin, 5> kNativePlugins = {{
      {"FirebaseCorePlugin", FirebaseCorePluginRegisterWithRegistrar},
      {"InAppBrowserPlugin", InAppBrowserPluginRegisterWithRegistrar},
      {"PermissionPlugin", PermissionPluginRegisterWithRegistrar},
      {"SharePlugin", SharePluginRegisterWithRegistrar},
      {"UrlLauncherPlugin", UrlLauncherPluginRegisterWithRegistrar},
  }};
  for (const NativePlugin& plugin : kNativePlugins) {
    plugin.registerWithRegistrar(OrviaEngineGetPluginRegistrar(engine, plugin.registrarName));
  }
}
