// Opens URLs in the desktop's applications (browser, mail, telephone and
// messaging apps) through GIO's default handlers.
#include <gio/gio.h>

#include <exception>
#include <string>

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

  Task<Status> launch(std::string url) override {
    Async<Status> done;
    auto* pending = new Resolver<Status>(done.resolver());
    GCancellable* cancellable = g_cancellable_new();
    done.onAbandon([cancellable] { g_cancellable_cancel(cancellable); });
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, cancellable, &GioUrlLauncher::finished,
                                            pending);
    g_object_unref(cancellable);
    co_return co_await std::move(done);
  }

 private:
  static void finished(GObject*, GAsyncResult* result, gpointer data) noexcept {
    auto* pending = static_cast<Resolver<Status>*>(data);
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
      pending->resolve(okStatus());
    } else {
      pending->resolve(Error{error != nullptr ? error->message : "cannot open"});
      g_clear_error(&error);
    }
    delete pending;
  }
};

}  // namespace
}  // namespace orvia

extern "C" ORVIA_ENGINE_EXPORT void OrviaUrlLauncherPluginRegister(OrviaPluginRegistrarRef registrar) {
  OrviaPluginRegistrarPublishService(registrar, "orvia.url_launcher", new orvia::GioUrlLauncher,
                                     [](void* p) { delete static_cast<orvia::GioUrlLauncher*>(p); });
}
