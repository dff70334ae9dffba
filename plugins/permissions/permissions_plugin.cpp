// Desktop permissions need no runtime prompt: camera, microphone and
// location are granted to the pages by the browser views themselves. The
// plug-in only has to exist for the app's permission checks.
#include "orvia_engine/engine.h"

extern "C" ORVIA_ENGINE_EXPORT void OrviaPermissionsPluginRegister(OrviaPluginRegistrarRef) {}
