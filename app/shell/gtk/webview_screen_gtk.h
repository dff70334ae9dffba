// The app's one screen on GTK: it owns the screen state, builds widgets from
// it after every rebuild request and forwards lifecycle changes.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/gtk/find_bar_gtk.h"
#include "app/shell/gtk/keyboard_gtk.h"
#include "app/platform/gtk/permission_prompt_gtk.h"
#include "app/platform/gtk/progress_dialogs_gtk.h"
#include "app/platform/gtk/snack_bar_gtk.h"
#include "app/shell/gtk/tab_strip_gtk.h"
#include "app/shell/gtk/zoom_badge_gtk.h"
#include "app/shell/keyboard_actions.h"
#include "app/shell/launch_urls.h"
#include "app/shell/page_find.h"
#include "app/shell/page_zoom.h"
#include "app/shell/screen_state.h"

namespace orvia::gtk {

class WebViewScreen final : public ScreenHost {
 public:
  struct Options {
    std::string logoPath;
    std::function<void(int)> exitProcess;
  };

  WebViewScreen(Executor& executor, Deployment deployment, PlatformServices services, VersionGate& versionGate,
                Options options);
  ~WebViewScreen() override;

  GtkWidget* widget() const { return frame_; }
  // The window the screen is in, or null before it is placed.
  GtkWindow* window() const;
  WebViewScreenState& state() { return *state_; }
  void start();  // initState, once the widget is in place
  void stop();   // dispose
  void onLifecycle(AppLifecycleState state);
  // Arguments from the command line, this start's or a later one's: URLs
  // open as new tabs once the first tab exists.
  void openFromCommandLine(const std::vector<std::string>& arguments);

  // ScreenHost
  void requestRebuild() override;
  void observeLifecycle(std::function<void(AppLifecycleState)> observer) override;
  void stopObservingLifecycle() override;
  void exitProcess(int code) override;
  std::optional<ShareOrigin> screenBox() const override;
  void bringToFront() override;

 private:
  static gboolean rebuildNow(gpointer self) noexcept;
  void build();
  void buildTabbedPage();
  void presentFindBar();
  void updateTabbedPage();
  GtkWidget* buildOfflineCard();
  void focusActivePage();

  Options options_;
  GdkTexture* logo_ = nullptr;            // owned: the splashes share it
  GtkWidget* frame_ = nullptr;            // an overlay: the stack below, snacks above
  GtkWidget* root_ = nullptr;             // a stack: "splash" and "tabs"
  std::unique_ptr<Announcer> announcer_;  // before what speaks through it
  std::unique_ptr<SnackBarGtk> snacks_;
  std::unique_ptr<ProgressDialogsGtk> progress_;
  std::unique_ptr<PermissionPromptGtk> permissions_;
  GtkWidget* tabsPage_ = nullptr;
  std::unique_ptr<TabStrip> strip_;
  GtkWidget* below_ = nullptr;  // views and loading splash; blurred when offline
  GtkWidget* views_ = nullptr;  // one child per tab, named by its view key
  GtkWidget* loadingSplash_ = nullptr;
  GtkWidget* offlineLayer_ = nullptr;
  bool offlineSaid_ = false;
  std::shared_ptr<WebViewScreenState> state_;
  std::function<void(AppLifecycleState)> lifecycleObserver_;
  guint rebuildSource_ = 0;
  // Keyboard, find in page, zoom and command-line URLs.
  std::unique_ptr<PageZoom> zoom_;
  std::unique_ptr<PageFind> find_;
  std::unique_ptr<KeyboardActions> keys_;
  std::unique_ptr<LaunchUrls> launchUrls_;
  std::unique_ptr<KeyboardShortcuts> shortcuts_;
  GtkWidget* findLayer_ = nullptr;  // where the find bar goes once it is first asked for
  std::unique_ptr<FindBar> findBar_;
  std::unique_ptr<ZoomBadge> zoomBadge_;
  std::string shownTab_;
};

}  // namespace orvia::gtk
