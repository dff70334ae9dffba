#include "app/shell/gtk/webview_screen_gtk.h"

#include <utility>

#include "app/shell/gtk/widgets_gtk.h"

namespace orvia::gtk {

WebViewScreen::WebViewScreen(Executor& executor, Deployment deployment, PlatformServices services,
                             VersionGate& versionGate, Options options)
    : options_(std::move(options)) {
  root_ = GTK_WIDGET(g_object_ref_sink(gtk_stack_new()));
  gtk_widget_add_css_class(root_, "orvia-screen");
  gtk_stack_add_named(GTK_STACK(root_), buildLoadingSplash(options_.logoPath), "splash");
  state_ = WebViewScreenState::create({executor, *this, std::move(deployment), services, versionGate});
}

WebViewScreen::~WebViewScreen() {
  stop();
  if (rebuildSource_ != 0) g_source_remove(rebuildSource_);
  state_.reset();
  g_object_unref(root_);
}

void WebViewScreen::start() {
  state_->initState();
  build();
}

void WebViewScreen::stop() { state_->dispose(); }

void WebViewScreen::onLifecycle(AppLifecycleState state) {
  if (lifecycleObserver_) lifecycleObserver_(state);
}

void WebViewScreen::requestRebuild() {
  if (rebuildSource_ == 0) rebuildSource_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, rebuildNow, this, nullptr);
}

gboolean WebViewScreen::rebuildNow(gpointer self) noexcept {
  auto* screen = static_cast<WebViewScreen*>(self);
  screen->rebuildSource_ = 0;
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
  if (tabsPage_ == nullptr) {
    tabsPage_ = buildTabbedPage();
    gtk_stack_add_named(GTK_STACK(root_), tabsPage_, "tabs");
  }
  gtk_stack_set_visible_child_name(GTK_STACK(root_), "tabs");
}

GtkWidget* WebViewScreen::buildTabbedPage() {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  return page;
}

}  // namespace orvia::gtk
