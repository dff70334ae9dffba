// The native plug-ins the program registers with the engine.
#ifndef ORVIA_HOST_NATIVE_PLUGINS_H_
#define ORVIA_HOST_NATIVE_PLUGINS_H_

#include <orvia_engine/engine.h>

#ifdef ORVIA_PLUGIN_IMPLEMENTATION
#define ORVIA_PLUGIN_ENTRY __declspec(dllexport)
#else
#define ORVIA_PLUGIN_ENTRY __declspec(dllimport)
#endif

extern "C" {

// Part of the program itself, and exported from it.
__declspec(dllexport) void FirebaseCorePluginRegisterWithRegistrar(OrviaPluginRegistrarRef registrar);

// Load-time imports, each from its plug-in's own library.
ORVIA_PLUGIN_ENTRY void InAppBrowserPluginRegisterWithRegistrar(OrviaPluginRegistrarRef registrar);
ORVIA_PLUGIN_ENTRY void PermissionPluginRegisterWithRegistrar(OrviaPluginRegistrarRef registrar);
ORVIA_PLUGIN_ENTRY void SharePluginRegisterWithRegistrar(OrviaPluginRegistrarRef registrar);
ORVIA_PLUGIN_ENTRY void UrlLauncherPluginRegisterWithRegistrar(OrviaPluginRegistrarRef registrar);

}  // extern "C"

// Registers the five in a fixed order, Firebase core first, each under its
// own registrar name.
void RegisterNativePlugins(OrviaEngineRef engine);

#endif  // ORVIA_HOST_NATIVE_PLUGINS_H_
