// The profile every view shares, and the views it makes.
#include "plugins/in_app_browser/webkit_browser_view.h"

#include <malloc.h>

#include <map>
#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "app/platform/glib/gio_awaitable.h"
#include "app/platform/log.h"
#include "plugins/in_app_browser/page_made_files.h"
#include "plugins/in_app_browser/page_scripts.h"
#include "plugins/in_app_browser/view_core.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit {
namespace {

using detail::ViewCore;
using detail::WebKitController;

// Loads this far apart count as the end of a burst of them.
constexpr guint kQuietSeconds = 5;

// The tab's handle on its view: when the app drops it, the view goes.
class WebKitTabView final : public BrowserView {
 public:
  explicit WebKitTabView(std::shared_ptr<ViewCore> core) : core_(std::move(core)) {}
  // The core can outlive this handle for a moment, while a callback holds a locked weak pointer,
  // so the view is detached here and not left to the last reference. The start posted by create()
  // accordingly checks for an expired core and for a null view.
  ~WebKitTabView() override { core_->detach(); }
  void* nativeWidget() override { return core_->view(); }

 private:
  std::shared_ptr<ViewCore> core_;
};

// One registry for the whole process, shared by all profiles. Neither side owns anything: keys are
// raw pointers, erased by the weak reference set in registerLiveView, and values are weak. An
// entry can therefore outlast its core while the widget still exists, and readers have to lock the
// value or test it.
std::map<WebKitWebView*, std::weak_ptr<ViewCore>>& liveViews() {
  static std::map<WebKitWebView*, std::weak_ptr<ViewCore>> views;
  return views;
}

// A live tab view of `session`'s profile, whose web process a new tab joins.
WebKitWebView* siblingView(WebKitNetworkSession* session) {
  for (const auto& [view, core] : liveViews()) {
    // The session test keeps a tab of one profile from joining a view of another, since the
    // registry mixes them.
    if (!core.expired() && webkit_web_view_get_network_session(view) == session) return view;
  }
  return nullptr;
}

}  // namespace

WebKitProfile::WebKitProfile(Executor& executor, const std::string& profileFolder) : executor_(executor) {
  if (profileFolder.empty()) {
    session_ = webkit_network_session_new(nullptr, nullptr);
  } else {
    const std::string data = profileFolder + "/data";
    const std::string cache = profileFolder + "/cache";
    session_ = webkit_network_session_new(data.c_str(), cache.c_str());
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session_);
    // Cookies survive restarts only when this is set at every start.
    const std::string jar = profileFolder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(cookies, jar.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(session_),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  // Intelligent Tracking Prevention blocks third-party cookies by its own statistics, so with it
  // on, the accept-always policy above would not be the last word.
  webkit_network_session_set_itp_enabled(session_, FALSE);
  g_signal_connect(session_, "download-started", G_CALLBACK(onDownloadStarted), this);
}

// Timers and signal handlers hold this object as a raw pointer, so all of them go before it does.
// The session is released last because the loop compares views against it.
WebKitProfile::~WebKitProfile() {
  if (spellingSource_ != 0) g_source_remove(spellingSource_);
  if (quietSource_ != 0) g_source_remove(quietSource_);
  for (const auto& [view, core] : liveViews()) {
    // Unlike siblingView, this does not skip expired cores: a widget whose tab has gone may still
    // emit "load-changed" into this profile.
    if (webkit_web_view_get_network_session(view) == session_) g_signal_handlers_disconnect_by_data(view, this);
  }
  g_signal_handlers_disconnect_by_data(session_, this);
  g_object_unref(session_);
}

// Each finished load restarts the quiet timer, so only the last of a burst leads to a trim: loads
// ending at 0, 3 and 7 seconds give one trim, at about 12. WebKit also reports a failed load as
// finished, so failures count too.
void WebKitProfile::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
  auto* profile = static_cast<WebKitProfile*>(self);
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (profile->quietSource_ != 0) g_source_remove(profile->quietSource_);
  profile->quietSource_ = g_timeout_add_seconds(kQuietSeconds, onLoadsQuiet, profile);
  if (profile->spellingSet_ || profile->spellingSource_ != 0) return;
  // After the handlers of this load, which tell the app its page is in.
  profile->spellingSource_ = g_idle_add_full(G_PRIORITY_LOW, onSpellingDue, profile, nullptr);
}

gboolean WebKitProfile::onLoadsQuiet(gpointer self) noexcept {
  // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared first; otherwise the next
  // load or the destructor would remove an id that no longer exists.
  static_cast<WebKitProfile*>(self)->quietSource_ = 0;
  (void)::malloc_trim(0);
  return G_SOURCE_REMOVE;
}

gboolean WebKitProfile::onSpellingDue(gpointer self) noexcept {
  auto* profile = static_cast<WebKitProfile*>(self);
  profile->spellingSource_ = 0;
  // Set before the attempt, so spelling is tried once and a failure is not repeated after each
  // load.
  profile->spellingSet_ = true;
  guarded("Spelling", [] { debugLog("🔤 Ortografía: " + enableSpellChecking()); });
  return G_SOURCE_REMOVE;
}

// Files a page made itself go on downloading in the engine when the app has a handler for them;
// any other download is cancelled here and its URL passed to the tab.
void WebKitProfile::onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) noexcept {
  guarded("Download start", [&] {
    const std::string url = text(webkit_uri_request_get_uri(webkit_download_get_request(download)));
    WebKitWebView* view = webkit_download_get_web_view(download);
    // A download that no view started has a null view, which is not in the registry; it ends up
    // cancelled with nobody told.
    auto it = liveViews().find(view);
    const auto core = it != liveViews().end() ? it->second.lock() : nullptr;
    // A blob: URL means something only inside the page that made it, so the app could not fetch it
    // by itself.
    const bool madeByThePage = g_str_has_prefix(url.c_str(), "blob:") || g_str_has_prefix(url.c_str(), "data:");
    if (madeByThePage && core && core->events().onPageMadeFileDestination) {
      core->pageMadeFileStarted(download, url);
      return;
    }
    // The app fetches files itself, with its own naming and dialogs.
    webkit_download_cancel(download);
    if (core) core->downloadStarted(url);
  });
}

namespace detail {

void ViewCore::pageMadeFileStarted(WebKitDownload* download, const std::string& url) {
  // The callback looks the core up again on each call, so a running download does not keep a
  // closed tab alive.
  followPageMadeFile(download, url, [weak = weak_from_this()]() -> std::shared_ptr<const BrowserViewEvents> {
    const auto core = weak.lock();
    // The aliasing constructor points at the events but shares ownership of the core, so they stay
    // valid for as long as the caller holds the result.
    return core ? std::shared_ptr<const BrowserViewEvents>(core, &core->events()) : nullptr;
  });
}

}  // namespace detail

namespace detail {

// The caller owns the returned reference. Scripts with the same injection time run in the order
// added, so pageScript comes after kPageBridgeScript in the page's own world.
WebKitUserContentManager* newContentManager(const std::string& pageScript) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  auto addScript = [&](const char* source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  };
  addScript(kFrameHintScript, kPrivateWorld);
  addScript(kPrivateBridgeScript, kPrivateWorld);
  addScript(kPageBridgeScript, nullptr);
  if (!pageScript.empty()) addScript(pageScript.c_str(), nullptr);
  return manager;
}

void registerLiveView(WebKitWebView* view, const std::shared_ptr<ViewCore>& core) {
  liveViews()[view] = core;
  // Without this, a later widget allocated at the same address would be taken for the old one.
  g_object_weak_ref(
      G_OBJECT(view), [](gpointer, GObject* gone) noexcept { liveViews().erase(WEBKIT_WEB_VIEW(gone)); }, nullptr);
}

}  // namespace detail

std::unique_ptr<BrowserView> WebKitProfile::create(const BrowserViewConfig& config, const std::string& initialUrl,
                                                   BrowserViewEvents events) {
  WebKitUserContentManager* manager = detail::newContentManager(config.pageScript);

  WebKitSettings* settings = webkit_settings_new();
  applySettings(settings, config);
  // Tabs share one web process: an extra tab then costs this app about 55 MB,
  // where a bare WebKit program pays about 92 for a view with a process of
  // its own (README). The price is that a crash of that process ends the
  // page in every tab; each tab recovers by itself, as after any crash.
  WebKitWebView* sibling = siblingView(session_);
  // A related view takes its network session from its sibling, so the session is named only when
  // there is none, as for the first tab.
  auto* view =
      WEBKIT_WEB_VIEW(sibling != nullptr ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", sibling, "settings",
                                                        settings, "user-content-manager", manager, nullptr)
                                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_, "settings",
                                                        settings, "user-content-manager", manager, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);

  auto core = std::make_shared<ViewCore>(*this, std::move(events));
  core->pageScript = config.pageScript;
  core->attach(view, manager, false);
  g_object_unref(manager);
  // The core owns the controller, and the controller holds the core weakly, so they form no cycle.
  core->setController(std::make_shared<WebKitController>(core));
  detail::registerLiveView(core->view(), core);

  // The app hears of its controller before anything else, then the view
  // loads the tab's URL.
  std::weak_ptr<ViewCore> weak = core;
  // The task copies the URL, since the caller's reference may be gone when it runs, and holds the
  // core weakly, so a tab closed before then loads nothing.
  executor_.post([weak, initialUrl] {
    auto c = weak.lock();
    if (!c || c->view() == nullptr) return;
    if (c->events().onCreated) c->events().onCreated(c->controller());
    c->classifier().appLoadStarting(initialUrl, c->executor().now());
    webkit_web_view_load_uri(c->view(), initialUrl.c_str());
  });
  return std::make_unique<WebKitTabView>(core);
}

// `url` is taken by value so that it lives in the coroutine frame, where the request can refer to
// it. No cookies gives an empty vector, not an error.
Task<Result<std::vector<Cookie>>> WebKitProfile::cookiesFor(std::string url) {
  WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session_);
  co_return co_await gioAwait<Result<std::vector<Cookie>>>(
      [manager, &url](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_cookie_manager_get_cookies(manager, url.c_str(), cancellable, callback, data);
      },
      [](GObject* source, GAsyncResult* result) -> Result<std::vector<Cookie>> {
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        if (error != nullptr) {
          // The message is read before g_clear_error frees it.
          Error failure{error->message};
          g_clear_error(&error);
          return failure;
        }
        std::vector<Cookie> cookies;
        for (GList* l = list; l != nullptr; l = l->next) {
          auto* cookie = static_cast<SoupCookie*>(l->data);
          cookies.push_back({text(soup_cookie_get_name(cookie)), text(soup_cookie_get_value(cookie))});
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        return cookies;
      });
}

}  // namespace orvia::webkit
