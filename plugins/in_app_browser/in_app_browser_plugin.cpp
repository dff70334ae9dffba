// The in-app browser's native half: WebKitGTK views in one shared profile,
// published to the app as the browser-view factory and the cookie store.
#include <cstdlib>

#include "app/platform/glib/glib_executor.h"
#include "app/platform/startup_trace.h"
#include "orvia_engine/engine.h"
#include "plugins/in_app_browser/webkit_browser_view.h"

namespace {

struct InAppBrowser {
  orvia::GlibExecutor executor;
  orvia::webkit::WebKitProfile profile;
  InAppBrowser() : profile(executor, profileFolder()) {
    // No web process yet: the first tab's page starts it, right after the
    // version request has gone out. An empty page made only to start it
    // sooner cost the first load more than it saved (README).
    orvia::startupStep("browser profile made");
  }
  static std::string profileFolder() {
    // Prepared by the host before the engine existed.
    const char* folder = std::getenv("ORVIA_WEBVIEW_DATA_FOLDER");
    return folder != nullptr ? folder : "";
  }
};

}  // namespace

extern "C" ORVIA_ENGINE_EXPORT void OrviaInAppBrowserPluginRegister(OrviaPluginRegistrarRef registrar) {
  auto* browser = new InAppBrowser;
  OrviaPluginRegistrarPublishService(registrar, "orvia.cookie_store",
                                     static_cast<orvia::CookieStore*>(&browser->profile), nullptr);
  OrviaPluginRegistrarPublishService(registrar, "orvia.browser_view_factory",
                                     static_cast<orvia::BrowserViewFactory*>(&browser->profile), nullptr);
  // Owns the two above; the engine releases it with its services, after the
  // app module has shut down and dropped its views.
  OrviaPluginRegistrarPublishService(registrar, "orvia.in_app_browser", browser,
                                     [](void* p) { delete static_cast<InAppBrowser*>(p); });
}
