// Opens URLs in the desktop's applications (browser, mail, telephone and
// messaging apps) through GIO's default handlers.
#include <gio/gio.h>

#include <exception>
#include <string>

#include "app/platform/glib/gio_awaitable.h"
#include "app/platform/glib/launch_environment.h"
#include "app/platform/services.h"
#include "orvia_engine/engine.h"

namespace orvia {
namespace {

class GioUrlLauncher final : public UrlLauncher {
 public:
  Task<bool> canLaunch(std::string url) override {
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (scheme == nullptr) co_return false;
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
    if (app == nullptr) co_return false;
    g_object_unref(app);
    co_return true;
  }

  // Always the desktop's own handler for the scheme, never a shell.
  Task<Status> launch(std::string url) override {
    // The captured reference to url stays valid because the parameter lives in the coroutine's
    // frame until the launch has finished.
    co_return co_await gioAwait<Status>(
        [&url](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          GAppLaunchContext* context = newUserProgramLaunchContext();
          g_app_info_launch_default_for_uri_async(url.c_str(), context, cancellable, callback, data);
          // GIO keeps its own reference to the context while the launch is under way.
          g_object_unref(context);
        },
        [](GObject*, GAsyncResult* result) -> Status {
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) return okStatus();
          // The message is copied before the error is freed. The fixed text covers a failure that
          // set no error.
          Error failure{error != nullptr ? error->message : "cannot open"};
          g_clear_error(&error);
          return failure;
        });
  }
};

}  // namespace
}  // namespace orvia

// The service is passed as an untyped pointer, so the deleter must cast back to the concrete class
// for its destructor to run.
extern "C" ORVIA_ENGINE_EXPORT void OrviaUrlLauncherPluginRegister(OrviaPluginRegistrarRef registrar) {
  OrviaPluginRegistrarPublishService(registrar, "orvia.url_launcher", new orvia::GioUrlLauncher,
                                     [](void* p) { delete static_cast<orvia::GioUrlLauncher*>(p); });
}
