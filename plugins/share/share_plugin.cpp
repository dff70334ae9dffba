// The share sheet's native half. Linux desktops have no share sheet; the
// service comes with the page-requested file actions.
#include "orvia_engine/engine.h"

extern "C" ORVIA_ENGINE_EXPORT void OrviaSharePluginRegister(OrviaPluginRegistrarRef) {}
