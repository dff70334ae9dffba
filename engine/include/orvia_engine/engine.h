// C embedding API of the ORVIA UI engine.
//
// A host program describes the app module with an OrviaEngineProperties,
// creates an engine, hands it to a view controller and puts the controller's
// native view into its window. The same declarations serve the Linux (GTK)
// host and the Windows host; the few Windows-only operations are declared
// only there.
#ifndef ORVIA_ENGINE_ENGINE_H_
#define ORVIA_ENGINE_ENGINE_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32
#if defined(ORVIA_ENGINE_IMPLEMENTATION)
#define ORVIA_ENGINE_EXPORT __declspec(dllexport)
#else
#define ORVIA_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define ORVIA_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Paths are wide on Windows (as the host gets them from the system) and
// UTF-8 elsewhere.
#ifdef _WIN32
typedef wchar_t OrviaPathChar;
typedef HWND OrviaNativeWindow;
#else
typedef char OrviaPathChar;
// A GtkWidget* on Linux; kept opaque so the header needs no GTK include.
typedef void* OrviaNativeWindow;
#endif

typedef struct OrviaEngineState* OrviaEngineRef;
typedef struct OrviaViewControllerState* OrviaViewControllerRef;
typedef struct OrviaViewState* OrviaViewRef;
typedef struct OrviaPluginRegistrarState* OrviaPluginRegistrarRef;

typedef struct {
  // Folder of the app's assets ("data" + separator + "vantix_assets").
  const OrviaPathChar* assets_path;
  // ICU data file ("data" + separator + "icudtl.dat").
  const OrviaPathChar* icu_data_path;
  // The app module ("data" + separator + "app.so").
  const OrviaPathChar* app_module_path;
  // Entry point in the app module; NULL or empty selects the default entry.
  const char* entrypoint;
  int entrypoint_argc;
  // NULL when entrypoint_argc is 0.
  const char** entrypoint_argv;
  int32_t option_a;
  int32_t option_b;
} OrviaEngineProperties;

typedef void (*OrviaVoidCallback)(void* user_data);

// Creates an engine for the described app module. Relative paths are
// resolved against the folder of the running program. NULL on failure.
ORVIA_ENGINE_EXPORT OrviaEngineRef OrviaEngineCreate(const OrviaEngineProperties* properties);

// Destroys an engine that was never handed to a view controller.
ORVIA_ENGINE_EXPORT bool OrviaEngineDestroy(OrviaEngineRef engine);

// Creates the view controller; from this call on it owns `engine`, also when
// it fails (NULL result).
ORVIA_ENGINE_EXPORT OrviaViewControllerRef OrviaViewControllerCreate(int width, int height, OrviaEngineRef engine);

// Shuts down and releases the view and the engine.
ORVIA_ENGINE_EXPORT void OrviaViewControllerDestroy(OrviaViewControllerRef controller);

ORVIA_ENGINE_EXPORT OrviaEngineRef OrviaViewControllerGetEngine(OrviaViewControllerRef controller);
ORVIA_ENGINE_EXPORT OrviaViewRef OrviaViewControllerGetView(OrviaViewControllerRef controller);
ORVIA_ENGINE_EXPORT void OrviaViewControllerForceRedraw(OrviaViewControllerRef controller);

ORVIA_ENGINE_EXPORT OrviaNativeWindow OrviaViewGetNativeWindow(OrviaViewRef view);

// One registrar per name, kept for the engine's life.
ORVIA_ENGINE_EXPORT OrviaPluginRegistrarRef OrviaEngineGetPluginRegistrar(OrviaEngineRef engine, const char* name);

// `callback` runs once, after the next frame the engine produces.
ORVIA_ENGINE_EXPORT void OrviaEngineSetNextFrameCallback(OrviaEngineRef engine, OrviaVoidCallback callback,
                                                         void* user_data);

ORVIA_ENGINE_EXPORT void OrviaEngineReloadSystemFonts(OrviaEngineRef engine);

// Makes the engine's own diagnostic streams follow a newly bound console.
ORVIA_ENGINE_EXPORT void OrviaEngineResyncOutputStreams(void);

// A later start of the program handed its arguments (without the program
// path) to this running one. The app module hears them from the loop through
// its command-line callback (app_module.h); arguments that come before it
// has set one wait for it.
ORVIA_ENGINE_EXPORT void OrviaEngineHandleCommandLine(OrviaEngineRef engine, int argc, const char** argv);

#ifdef _WIN32
// The engine sees every top-level message first. Answers true when it handled
// the message, with the message's result in *result.
ORVIA_ENGINE_EXPORT bool OrviaViewControllerHandleTopLevelWindowProc(OrviaViewControllerRef controller, HWND window,
                                                                     UINT message, WPARAM wparam, LPARAM lparam,
                                                                     LRESULT* result);

// DPI of a monitor (HMONITOR), 96 when unknown.
ORVIA_ENGINE_EXPORT UINT OrviaDesktopGetDpiForMonitor(HMONITOR monitor);
#else
// Scale of the monitor showing `native_window` in DPI (96 per unit), 96 when
// unknown.
ORVIA_ENGINE_EXPORT uint32_t OrviaDesktopGetDpiForView(OrviaNativeWindow native_window);
#endif

// A native plug-in's registration entry.
typedef void (*OrviaPluginRegisterEntry)(OrviaPluginRegistrarRef registrar);

// Plug-ins publish the services they offer the app module under a name; the
// app module looks them up through the engine (see app_module.h).
ORVIA_ENGINE_EXPORT void OrviaPluginRegistrarPublishService(OrviaPluginRegistrarRef registrar, const char* service_name,
                                                            void* service, OrviaVoidCallback destroy);

ORVIA_ENGINE_EXPORT const char* OrviaPluginRegistrarGetName(OrviaPluginRegistrarRef registrar);

// Binary messages on named channels, from the app module to a plug-in's
// native half. The handler gets each message (valid during the call only)
// with a response handle, and answers once through OrviaMessageRespond, at
// once or later. A handle is void once answered or once the engine has
// shut down. NULL as handler stops listening on the channel.
typedef struct OrviaMessageResponseState* OrviaMessageResponseHandle;
typedef void (*OrviaMessageHandler)(const uint8_t* message, size_t size, OrviaMessageResponseHandle response,
                                    void* user_data);
ORVIA_ENGINE_EXPORT void OrviaPluginRegistrarSetMessageHandler(OrviaPluginRegistrarRef registrar, const char* channel,
                                                               OrviaMessageHandler handler, void* user_data);
ORVIA_ENGINE_EXPORT void OrviaMessageRespond(OrviaMessageResponseHandle response, const uint8_t* data, size_t size);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // ORVIA_ENGINE_ENGINE_H_
