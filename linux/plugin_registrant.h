#pragma once

#include <vector>

#include "linux/host_window.h"

extern "C" {
// Part of the program itself; exported so plug-in tooling can find it.
__attribute__((visibility("default"))) void OrviaPushCorePluginRegister(OrviaPluginRegistrarRef registrar);
void OrviaInAppBrowserPluginRegister(OrviaPluginRegistrarRef registrar);
void OrviaPermissionsPluginRegister(OrviaPluginRegistrarRef registrar);
void OrviaSharePluginRegister(OrviaPluginRegistrarRef registrar);
void OrviaUrlLauncherPluginRegister(OrviaPluginRegistrarRef registrar);
}

namespace orvia::host {

// The native plug-ins in registration order: push core first, the URL
// launcher last.
std::vector<NativePlugin> NativePlugins();

}  // namespace orvia::host
