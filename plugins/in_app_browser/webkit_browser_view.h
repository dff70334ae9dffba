// The browser-view contract on WebKitGTK 6.0: one shared profile for all
// views, one view per tab, popups for the engine's default new window.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "app/platform/browser_view.h"
#include "app/platform/executor.h"

namespace orvia::webkit {

// The profile every view shares: data and cache in the browser profile
// folder, cookies persisted in SQLite there.
class WebKitProfile final : public BrowserViewFactory, public CookieStore {
 public:
  // `profileFolder` empty: WebKit's own default folders.
  WebKitProfile(Executor& executor, const std::string& profileFolder);
  ~WebKitProfile() override;
  WebKitProfile(const WebKitProfile&) = delete;
  WebKitProfile& operator=(const WebKitProfile&) = delete;

  std::unique_ptr<BrowserView> create(const BrowserViewConfig& config, const std::string& initialUrl,
                                      BrowserViewEvents events) override;
  Task<Result<std::vector<Cookie>>> cookiesFor(std::string url) override;

  WebKitNetworkSession* session() const { return session_; }
  Executor& executor() const { return executor_; }

 private:
  static void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer self) noexcept;
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean onSpellingDue(gpointer self) noexcept;
  static gboolean onLoadsQuiet(gpointer self) noexcept;
  Executor& executor_;
  WebKitNetworkSession* session_ = nullptr;
  // Loading the dictionary holds the UI thread for about 50 ms, which at
  // start would come before the first page; nobody types into a page that
  // is not in yet, so spelling is set once the first one has loaded.
  bool spellingSet_ = false;
  guint spellingSource_ = 0;
  // glibc keeps what the UI process frees for its next allocations, and a
  // view's navigations free a lot: after 1,000 of them about 190 MB free but
  // resident, against 100 MB in use. Once the views' loads have been quiet
  // for a while it goes back to the system.
  guint quietSource_ = 0;
};

// Applies the app's view configuration to a WebKitSettings.
void applySettings(WebKitSettings* settings, const BrowserViewConfig& config);

// Spell checking in the text fields of every view, with the dictionary the
// user's locale and the installed ones give (spelling_language.h). Returns
// the language chosen.
std::string enableSpellChecking();

}  // namespace orvia::webkit
