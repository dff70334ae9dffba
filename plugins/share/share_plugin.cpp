// The share sheet's native half. Linux desktops have no share sheet; the
// app module shows the desktop's "open with" chooser itself.
#include "orvia_engine/engine.h"

extern "C" ORVIA_ENGINE_EXPORT void OrviaSharePluginRegister(OrviaPluginRegistrarRef) {}
