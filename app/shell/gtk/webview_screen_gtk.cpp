/*
 * Turns the screen state into GTK widgets and passes what the user does back to that state. A
 * rebuild request queues an idle callback that runs build(), which shows the start-up splash until
 * a tab exists, then makes the tabbed page once and afterwards only brings it up to date. Snacks
 * and page content share one outer overlay, so messages stay visible whichever stack page is
 * showing. start() sets up the state and builds straight away, and the destructor stops the state
 * before it takes the helpers apart.
 */
#include "app/shell/gtk/webview_screen_gtk.h"

#include <set>
#include <utility>
#include <vector>

#include "app/platform/gtk/widgets_gtk.h"
#include "app/platform/log.h"
#include "app/platform/startup_trace.h"
#include "app/shell/recovery.h"
#include "app/shell/tab_view_wiring.h"

namespace orvia::gtk {

WebViewScreen::WebViewScreen(Executor& executor, Deployment deployment, PlatformServices services,
                             VersionGate& versionGate, Options options)
    : options_(std::move(options)) {
  // Snack messages float over everything the screen shows.
  frame_ = GTK_WIDGET(g_object_ref_sink(gtk_overlay_new()));
  root_ = gtk_stack_new();
  gtk_widget_add_css_class(root_, "orvia-screen");
  logo_ = loadLogo(options_.logoPath);
  gtk_stack_add_named(GTK_STACK(root_), buildLoadingSplash(GDK_PAINTABLE(logo_)), "splash");
  gtk_overlay_set_child(GTK_OVERLAY(frame_), root_);
  announcer_ = std::make_unique<Announcer>(GTK_OVERLAY(frame_));
  snacks_ = std::make_unique<SnackBarGtk>(GTK_OVERLAY(frame_), announcer_.get());
  // The window is looked up at each call, because the frame has no root yet while the constructor
  // runs.
  progress_ = std::make_unique<ProgressDialogsGtk>([this] { return window(); });
  // `services` is this constructor's own copy. Its pointers have to be filled in before the state
  // is created from it, and they point at objects this screen owns.
  services.snacks = snacks_.get();
  services.progressDialogs = progress_.get();
  permissions_ = std::make_unique<PermissionPromptGtk>([this] { return window(); });
  services.permissionPrompt = permissions_.get();
  state_ = WebViewScreenState::create({executor, *this, std::move(deployment), services, versionGate});

  // A zoom change in a background tab shows and says nothing. The badge is also missing until the
  // tabbed page has been built, hence the null check.
  zoom_ = std::make_unique<PageZoom>(*state_, [this](const std::string& tabId, double level) {
    if (zoomBadge_ && tabId == state_->activeTabId()) {
      zoomBadge_->show(level);
      announcer_->say("Zoom: " + zoomPercent(level));
    }
  });
  find_ = std::make_unique<PageFind>(*state_, [this] {
    if (findBar_) findBar_->update();
  });
  keys_ = std::make_unique<KeyboardActions>(*state_, *zoom_);
  launchUrls_ = std::make_unique<LaunchUrls>(*state_);
  // findLayer_ stays set once the tabbed page has been made, even if the tabs run out later, so
  // the conditions build() uses for the splash are tested here too.
  shortcuts_ = std::make_unique<KeyboardShortcuts>(frame_, *keys_, [this] {
    if (findLayer_ != nullptr && !state_->checkingVersion() && !state_->tabs().empty()) presentFindBar();
  });
}

void WebViewScreen::openFromCommandLine(const std::vector<std::string>& arguments) { launchUrls_->arrive(arguments); }

// Does nothing when no tab is active or when the active tab has no view yet.
void WebViewScreen::focusActivePage() {
  const auto active = state_->tabList().active();
  BrowserView* view = active != nullptr ? state_->views().viewFor(active->id) : nullptr;
  if (view != nullptr) gtk_widget_grab_focus(static_cast<GtkWidget*>(view->nativeWidget()));
}

GtkWindow* WebViewScreen::window() const {
  GtkRoot* root = gtk_widget_get_root(frame_);
  return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

void WebViewScreen::bringToFront() {
  if (GtkWindow* w = window()) gtk_window_present(w);
}

// The box is measured relative to the window the frame sits in, not to the monitor. There is no
// box while the frame is outside a window.
std::optional<ShareOrigin> WebViewScreen::screenBox() const {
  GtkRoot* root = frame_ != nullptr ? gtk_widget_get_root(frame_) : nullptr;
  graphene_rect_t box;
  if (root == nullptr || !gtk_widget_compute_bounds(frame_, GTK_WIDGET(root), &box)) return std::nullopt;
  return ShareOrigin{box.origin.x, box.origin.y, box.size.width, box.size.height};
}

// Tears down users before what they use: the shortcuts call the key actions, which refer to the
// zoom and the state, and the find bar refers to the page search. The state goes before the
// progress dialogs and snacks because it was given raw pointers to them. The frame goes after
// them, releasing the reference the constructor took.
WebViewScreen::~WebViewScreen() {
  stop();
  // A queued rebuild holds a bare pointer to this screen and would otherwise run after it is gone.
  if (rebuildSource_ != 0) g_source_remove(rebuildSource_);
  shortcuts_.reset();
  findBar_.reset();
  zoomBadge_.reset();
  launchUrls_.reset();
  keys_.reset();
  find_.reset();
  zoom_.reset();
  strip_.reset();
  state_.reset();
  progress_.reset();
  snacks_.reset();
  announcer_.reset();
  g_object_unref(frame_);
  g_clear_object(&logo_);
}

// Builds directly instead of queueing, so the right stack page is chosen before start() returns.
void WebViewScreen::start() {
  state_->initState();
  build();
}

void WebViewScreen::stop() { state_->dispose(); }

void WebViewScreen::onLifecycle(AppLifecycleState state) {
  if (lifecycleObserver_) lifecycleObserver_(state);
}

// Requests made while one is already queued are merged: three state changes in a row cost one
// build. The priority puts the rebuild ahead of GTK's redraw, so the new widgets can be in the
// next frame.
void WebViewScreen::requestRebuild() {
  if (rebuildSource_ == 0) rebuildSource_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, rebuildNow, this, nullptr);
}

gboolean WebViewScreen::rebuildNow(gpointer self) noexcept {
  auto* screen = static_cast<WebViewScreen*>(self);
  // Cleared before building, so that a request made during the build queues another one. A stale
  // id would also block every later request, since the source is removed on return.
  screen->rebuildSource_ = 0;
  // The caller is GLib's C code and this function is noexcept, so an exception that got out would
  // end the program.
  try {
    screen->build();
  } catch (...) {
    // A failed build keeps the previous widgets; the next rebuild tries again.
  }
  return G_SOURCE_REMOVE;
}

void WebViewScreen::observeLifecycle(std::function<void(AppLifecycleState)> observer) {
  lifecycleObserver_ = std::move(observer);
}

void WebViewScreen::stopObservingLifecycle() { lifecycleObserver_ = nullptr; }

void WebViewScreen::exitProcess(int code) {
  if (options_.exitProcess) options_.exitProcess(code);
}

void WebViewScreen::build() {
  // The start-up splash stays until the first tab exists.
  if (state_->checkingVersion() || state_->tabs().empty()) {
    gtk_stack_set_visible_child_name(GTK_STACK(root_), "splash");
    return;
  }
  // The page is made once and kept. It is updated before the stack switches to it, so its first
  // appearance already holds the tab's view.
  if (tabsPage_ == nullptr) buildTabbedPage();
  updateTabbedPage();
  gtk_stack_set_visible_child_name(GTK_STACK(root_), "tabs");
  startupStep("first page shown");
  // URLs that came in before the first tab existed are opened here. A rebuild requested meanwhile
  // is queued, not run inside this one.
  launchUrls_->flush();
}

// Stacks the layers from the bottom up: tab views, loading splash, offline card, zoom badge, and
// later the find bar. The card sits outside below_, so the blur put on below_ leaves it sharp.
void WebViewScreen::buildTabbedPage() {
  tabsPage_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  strip_ = std::make_unique<TabStrip>(*state_);
  gtk_box_append(GTK_BOX(tabsPage_), strip_->widget());

  GtkWidget* content = gtk_overlay_new();
  gtk_widget_set_vexpand(content, TRUE);
  // The offline blur must not spill over the strip.
  gtk_widget_set_overflow(content, GTK_OVERFLOW_HIDDEN);
  below_ = gtk_overlay_new();
  views_ = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(views_), GTK_STACK_TRANSITION_TYPE_NONE);
  gtk_widget_set_hexpand(views_, TRUE);
  gtk_widget_set_vexpand(views_, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(below_), views_);
  loadingSplash_ = buildLoadingSplash(GDK_PAINTABLE(logo_));
  gtk_overlay_add_overlay(GTK_OVERLAY(below_), loadingSplash_);
  gtk_overlay_set_child(GTK_OVERLAY(content), below_);

  offlineLayer_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(offlineLayer_, "offline-layer");
  GtkWidget* card = buildOfflineCard();
  gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(card, TRUE);
  gtk_box_append(GTK_BOX(offlineLayer_), card);
  gtk_overlay_add_overlay(GTK_OVERLAY(content), offlineLayer_);

  findLayer_ = content;
  zoomBadge_ = std::make_unique<ZoomBadge>();
  gtk_overlay_add_overlay(GTK_OVERLAY(content), zoomBadge_->widget());

  gtk_box_append(GTK_BOX(tabsPage_), content);
  gtk_stack_add_named(GTK_STACK(root_), tabsPage_, "tabs");
}

// Made at the first find: GTK's first text field takes 30 ms to set up,
// which at start-up came out of the first page's load.
void WebViewScreen::presentFindBar() {
  if (!findBar_) {
    // The callback gives the bar a way to hand the keyboard back to the page.
    findBar_ = std::make_unique<FindBar>(*find_, [this] { focusActivePage(); });
    gtk_overlay_add_overlay(GTK_OVERLAY(findLayer_), findBar_->widget());
  }
  findBar_->present();
}

GtkWidget* WebViewScreen::buildOfflineCard() {
  // The card is at most 290 wide: its 20-pixel sides plus 250 of content.
  // Named as its title says, for a screen reader that comes across it.
  GtkWidget* card = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL, "accessible-role",
                                            GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
  gtk_widget_add_css_class(card, "offline-card");
  gtk_accessible_update_property(GTK_ACCESSIBLE(card), GTK_ACCESSIBLE_PROPERTY_LABEL, "Sin conexión a internet",
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "Reintentando automáticamente…", -1);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_box_append(GTK_BOX(card), widthClamp(content, 250));

  // The icon is decoration, as the title carries the same meaning, so assistive tools are told to
  // pass over it. GTK does not let a role change once set, so it is given at construction.
  GtkWidget* icon = GTK_WIDGET(g_object_new(GTK_TYPE_IMAGE, "icon-name", "network-wireless-offline-symbolic",
                                            "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr));
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 28);
  gtk_widget_add_css_class(icon, "offline-icon");
  gtk_widget_set_halign(icon, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(content), icon);

  GtkWidget* title = gtk_label_new("Sin conexión a internet");
  gtk_widget_add_css_class(title, "offline-title");
  gtk_label_set_justify(GTK_LABEL(title), GTK_JUSTIFY_CENTER);
  gtk_box_append(GTK_BOX(content), title);

  GtkWidget* line = gtk_label_new("Reintentando automáticamente…");
  gtk_widget_add_css_class(line, "offline-text");
  gtk_label_set_justify(GTK_LABEL(line), GTK_JUSTIFY_CENTER);
  gtk_label_set_wrap(GTK_LABEL(line), TRUE);
  gtk_box_append(GTK_BOX(content), line);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(row), accentSpinner(14, 2));
  GtkWidget* connecting = gtk_label_new("Conectando…");
  gtk_widget_add_css_class(connecting, "offline-small");
  gtk_box_append(GTK_BOX(row), connecting);
  gtk_box_append(GTK_BOX(content), row);

  GtkWidget* retry = gtk_button_new_with_label("Reintentar ahora");
  gtk_widget_add_css_class(retry, "offline-retry");
  gtk_widget_set_halign(retry, GTK_ALIGN_CENTER);
  // GTK calls this handler from C, so whatever the retry throws is logged here and goes no
  // further.
  g_signal_connect(retry, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) noexcept {
                     auto* screen = static_cast<WebViewScreen*>(self);
                     try {
                       screen->state_->run(screen->state_->recovery()._reloadActiveTab(), "_reloadActiveTab");
                     } catch (...) {
                       logCaught("Offline card retry");
                     }
                   }),
                   this);
  gtk_box_append(GTK_BOX(content), retry);
  return card;
}

// Brings the view stack in line with the tab list first, then picks the visible view, the focus
// and the covering layers from the active tab.
void WebViewScreen::updateTabbedPage() {
  WebViewScreenState& state = *state_;
  strip_->update();

  // Every tab keeps its own view; hidden ones stay alive and loaded.
  std::set<std::string> live;
  for (const auto& tab : state.tabs()) {
    const std::string key = TabViewWiring::viewKey(tab->id);
    live.insert(key);
    BrowserView* view = state.views().viewFor(tab->id);
    // A tab without a view is passed over and looked at again on the next rebuild. One already in
    // the stack is left alone, since adding it twice would clash.
    if (view == nullptr || gtk_stack_get_child_by_name(GTK_STACK(views_), key.c_str()) != nullptr) continue;
    auto* widget = static_cast<GtkWidget*>(view->nativeWidget());
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_stack_add_named(GTK_STACK(views_), widget, key.c_str());
  }
  // Collected first and removed afterwards, because removing a child during the walk would break
  // its sibling links. With children A, B and C and tabs A and C, only B ends up here.
  std::vector<GtkWidget*> gone;
  for (GtkWidget* child = gtk_widget_get_first_child(views_); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    const char* name = gtk_stack_page_get_name(gtk_stack_get_page(GTK_STACK(views_), child));
    if (name == nullptr || !live.contains(name)) gone.push_back(child);
  }
  for (GtkWidget* child : gone) gtk_stack_remove(GTK_STACK(views_), child);

  const std::shared_ptr<TabData> active = state.tabList().active();
  if (active != nullptr) {
    const std::string key = TabViewWiring::viewKey(active->id);
    // GTK warns when asked to show a name it does not have, which happens while the active tab has
    // no view in the stack.
    if (gtk_stack_get_child_by_name(GTK_STACK(views_), key.c_str()) != nullptr)
      gtk_stack_set_visible_child_name(GTK_STACK(views_), key.c_str());
  }
  // A tab that comes to the front takes the keyboard, unless the user is
  // typing somewhere outside the pages (the find bar).
  if (active != nullptr && active->id != shownTab_) {
    // Remembered even when the focus stays where it is, so a switch is handled once and later
    // rebuilds of the same tab do not pull the keyboard away.
    shownTab_ = active->id;
    GtkWindow* w = window();
    GtkWidget* focus = w != nullptr ? gtk_root_get_focus(GTK_ROOT(w)) : nullptr;
    // The page may take the keyboard when nothing has it, when it is already among the views, or
    // when the widget holding it is no longer on screen.
    if (focus == nullptr || focus == views_ || gtk_widget_is_ancestor(focus, views_) || !gtk_widget_get_mapped(focus))
      focusActivePage();
  }
  find_->followActiveTab();
  gtk_widget_set_visible(loadingSplash_, active != nullptr && active->isLoading);
  // Whatever error message the active tab carries brings up the card; the message text itself is
  // not shown.
  const bool offline = active != nullptr && active->errorMessage.has_value();
  gtk_widget_set_visible(offlineLayer_, offline);
  // Spoken only when the state turns offline, not on each rebuild: offline, offline, online,
  // offline is announced at the first and the fourth.
  if (offline && !offlineSaid_) announcer_->say("Sin conexión a internet. Reintentando automáticamente…");
  offlineSaid_ = offline;
  if (offline)
    gtk_widget_add_css_class(below_, "offline-blur");
  else
    gtk_widget_remove_css_class(below_, "offline-blur");
}

}  // namespace orvia::gtk
