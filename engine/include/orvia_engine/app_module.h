// What the engine offers an app module it has loaded. The module's default
// entry is ORVIA_APP_DEFAULT_ENTRY; it builds its UI into the view through
// the context and answers 0, or non-zero when it cannot run.
#ifndef ORVIA_ENGINE_APP_MODULE_H_
#define ORVIA_ENGINE_APP_MODULE_H_

#include "orvia_engine/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ORVIA_APP_DEFAULT_ENTRY "orvia_app_main"

typedef struct OrviaAppContextState* OrviaAppContextRef;

typedef enum {
  ORVIA_LIFECYCLE_RESUMED = 0,
  ORVIA_LIFECYCLE_INACTIVE = 1,
  ORVIA_LIFECYCLE_HIDDEN = 2,
  ORVIA_LIFECYCLE_PAUSED = 3,
  ORVIA_LIFECYCLE_DETACHED = 4,
} OrviaLifecycleState;

typedef int (*OrviaAppEntry)(OrviaAppContextRef context, int argc, const char** argv);
typedef void (*OrviaLifecycleCallback)(OrviaLifecycleState state, void* user_data);
typedef void (*OrviaCommandLineCallback)(int argc, const char** argv, void* user_data);

// The app's root widget (a GtkWidget* on Linux); the view shows it.
ORVIA_ENGINE_EXPORT void OrviaAppContextSetRootWidget(OrviaAppContextRef context, void* widget);

// A service a native plug-in published, or NULL.
ORVIA_ENGINE_EXPORT void* OrviaAppContextLookupService(OrviaAppContextRef context, const char* service_name);

// Absolute path of the assets folder.
ORVIA_ENGINE_EXPORT const char* OrviaAppContextGetAssetsPath(OrviaAppContextRef context);

ORVIA_ENGINE_EXPORT void OrviaAppContextSetLifecycleCallback(OrviaAppContextRef context,
                                                             OrviaLifecycleCallback callback, void* user_data);

// Runs once when the engine shuts down, before the view is released.
ORVIA_ENGINE_EXPORT void OrviaAppContextSetShutdownCallback(OrviaAppContextRef context, OrviaVoidCallback callback,
                                                            void* user_data);

// Sends a binary message to the plug-in listening on `channel`. `reply`
// runs once, from the loop, never inside this call: with the answer, or
// with NULL and 0 when no plug-in listens. It does not run once the engine
// has shut down.
typedef void (*OrviaMessageReply)(const uint8_t* data, size_t size, void* user_data);
ORVIA_ENGINE_EXPORT void OrviaAppContextSendMessage(OrviaAppContextRef context, const char* channel,
                                                    const uint8_t* message, size_t size, OrviaMessageReply reply,
                                                    void* user_data);
// The arguments of each later start of the program, handed over while this
// one runs (the entry has the program's own). Arguments that arrived before
// the callback was set follow at once, in order.
ORVIA_ENGINE_EXPORT void OrviaAppContextSetCommandLineCallback(OrviaAppContextRef context,
                                                               OrviaCommandLineCallback callback, void* user_data);

// Ends the process after the loop has let pending work finish.
ORVIA_ENGINE_EXPORT void OrviaAppContextExitProcess(OrviaAppContextRef context, int code);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // ORVIA_ENGINE_APP_MODULE_H_
