// The in-app browser's native half: WebKitGTK views in one shared profile.
#include "orvia_engine/engine.h"

extern "C" ORVIA_ENGINE_EXPORT void OrviaInAppBrowserPluginRegister(OrviaPluginRegistrarRef) {}
