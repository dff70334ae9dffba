/*
 * Runs the engine's view inside one GTK window, from process start to quit. RunHost hands its
 * arguments to an already running instance, or else prepares the profile folder and GTK, opens a
 * HostWindow and runs its loop. OpenWindow builds the engine and view but does not present the
 * window; the engine's first frame does that through Reveal. Later starts arrive through
 * BringToFront and HandleCommandLine. Destroying the window leads to BeforeTeardown, which
 * releases the view controller and with it the engine; later calls find null members and return
 * early.
 */
#include "linux/host_window.h"

#include <glib/gstdio.h>

#include <cstdio>
#include <utility>

#include "app/platform/startup_trace.h"
#include "linux/renderer_choice.h"
#include "linux/window_position.h"

namespace orvia::host {

EngineProject EngineProject::fromDataFolder(const std::string& dataFolder) {
  EngineProject p;
  p.assetsPath = dataFolder + "/vantix_assets";
  p.icuDataPath = dataFolder + "/icudtl.dat";
  p.appModulePath = dataFolder + "/app.so";
  return p;
}

// The table is filled by position, so entries must keep the order of EngineApi's members.
// HostWindow calls the engine through such a table, which lets its creator supply other functions.
const EngineApi& EngineApi::real() {
  static const EngineApi api{
      &OrviaEngineCreate,
      &OrviaViewControllerCreate,
      &OrviaViewControllerDestroy,
      &OrviaViewControllerGetEngine,
      &OrviaViewControllerGetView,
      &OrviaViewGetNativeWindow,
      &OrviaEngineGetPluginRegistrar,
      &OrviaEngineSetNextFrameCallback,
      &OrviaViewControllerForceRedraw,
      &OrviaEngineReloadSystemFonts,
      &OrviaEngineHandleCommandLine,
  };
  return api;
}

HostWindow::HostWindow(EngineProject project, const EngineApi& engine, std::vector<NativePlugin> plugins)
    : project_(std::move(project)), engine_(engine), plugins_(std::move(plugins)) {}

HostWindow::~HostWindow() {
  // Handlers go first, so destroying the window here cannot re-enter OnDestroy on an object being
  // destructed; BeforeTeardown is called directly instead. After an earlier close window_ is null
  // and this block is skipped.
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(window_);
  }
  BeforeTeardown();
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

bool HostWindow::OpenWindow(const std::string& title, int x, int y, int width, int height) {
  window_ = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_default_size(window_, width, height);
  // Kept until OnRealize, since the window has no surface to move before then.
  originX_ = x;
  originY_ = y;
  g_signal_connect(window_, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  if (!AfterOpen()) {
    Close();
    return false;
  }
  return true;
}

bool HostWindow::AfterOpen() {
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window_, &width, &height);

  // The pointers borrow from project_.arguments, which must stay unchanged while they are in use.
  // Arguments "a" and "b" give argc 2; none gives 0 and a null argv.
  std::vector<const char*> argv;
  for (const auto& a : project_.arguments) argv.push_back(a.c_str());
  const OrviaEngineProperties properties{
      project_.assetsPath.c_str(),
      project_.icuDataPath.c_str(),
      project_.appModulePath.c_str(),
      project_.entrypoint.c_str(),
      static_cast<int>(argv.size()),
      argv.empty() ? nullptr : argv.data(),
      project_.optionA,
      project_.optionB,
  };
  if (viewController_ != nullptr) engine_.destroyViewController(std::exchange(viewController_, nullptr));
  OrviaEngineRef engine = engine_.createEngine(&properties);
  // The controller takes ownership of the engine even when creation fails, so a null result leaves
  // nothing to destroy here.
  viewController_ = engine != nullptr ? engine_.createViewController(width, height, engine) : nullptr;
  if (viewController_ == nullptr) std::fputs("Failed to create view controller.\n", stderr);
  // The engine loads the app module as it makes the view controller.
  if (viewController_ != nullptr) startupStep("module loaded");
  OrviaEngineRef ownedEngine = viewController_ != nullptr ? engine_.getEngine(viewController_) : nullptr;
  OrviaViewRef view = viewController_ != nullptr ? engine_.getView(viewController_) : nullptr;
  if (ownedEngine == nullptr || view == nullptr) return false;

  for (const NativePlugin& plugin : plugins_)
    plugin.registerEntry(engine_.getPluginRegistrar(ownedEngine, plugin.registrarName));

  gtk_window_set_child(window_, static_cast<GtkWidget*>(engine_.getNativeWindow(view)));
  // The settings object is shared and outlives this window, so the handler id is kept for
  // BeforeTeardown to disconnect; otherwise a font change could call into a dead host.
  fontHandler_ = g_signal_connect(gtk_settings_get_default(), "notify::gtk-fontconfig-timestamp",
                                  G_CALLBACK(OnFontsChanged), this);
  engine_.setNextFrameCallback(ownedEngine, &HostWindow::OnFirstFrame, this);
  // After the callback, so a frame always follows its registration.
  engine_.forceRedraw(viewController_);
  return true;
}

void HostWindow::OnFirstFrame(void* self) noexcept { static_cast<HostWindow*>(self)->Reveal(); }

void HostWindow::Reveal() {
  if (window_ == nullptr) return;
  ++revealCount_;
  gtk_window_present(window_);
}

void HostWindow::BringToFront(const std::string& activationToken) {
  // Before the first frame, presenting would show an unpainted window; Reveal presents it once
  // that frame is there.
  if (window_ == nullptr || revealCount_ == 0) return;
  // The token lets the desktop give the focus to a window that the user
  // asked for from another program.
  if (!activationToken.empty()) gtk_window_set_startup_id(window_, activationToken.c_str());
  gtk_window_present(window_);
}

void HostWindow::HandleCommandLine(const std::vector<std::string>& arguments) {
  // A later start without arguments only raises the window.
  if (viewController_ == nullptr || arguments.empty()) return;
  std::vector<const char*> argv;
  for (const auto& a : arguments) argv.push_back(a.c_str());
  engine_.handleCommandLine(engine_.getEngine(viewController_), static_cast<int>(argv.size()), argv.data());
}

void HostWindow::OnRealize(GtkWidget* widget, gpointer self) noexcept {
  auto* host = static_cast<HostWindow*>(self);
  MoveWindowTo(widget, host->originX_, host->originY_);
}

void HostWindow::OnFontsChanged(GObject*, GParamSpec*, gpointer self) noexcept {
  auto* host = static_cast<HostWindow*>(self);
  if (host->viewController_ == nullptr) return;
  host->engine_.reloadSystemFonts(host->engine_.getEngine(host->viewController_));
}

void HostWindow::OnDestroy(GtkWidget*, gpointer self) noexcept {
  auto* host = static_cast<HostWindow*>(self);
  // Cleared first, since GTK is already destroying the window: BringToFront, Close and the
  // destructor must not touch it again. When opening failed, loop_ is still null and there is
  // nothing to quit.
  host->window_ = nullptr;
  host->BeforeTeardown();
  if (host->quitWhenDestroyed_ && host->loop_ != nullptr) g_main_loop_quit(host->loop_);
}

void HostWindow::BeforeTeardown() {
  if (fontHandler_ != 0) {
    g_signal_handler_disconnect(gtk_settings_get_default(), fontHandler_);
    fontHandler_ = 0;
  }
  // The member becomes null before the controller is destroyed, so a callback during shutdown or a
  // second teardown finds none to use or destroy twice.
  if (viewController_ != nullptr) engine_.destroyViewController(std::exchange(viewController_, nullptr));
}

void HostWindow::Close() {
  if (window_ != nullptr) gtk_window_destroy(window_);
}

void HostWindow::RunLoop() {
  // With the window gone, no destroy signal would come to quit the loop.
  if (window_ == nullptr) return;
  if (loop_ == nullptr) loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
}

std::string PrepareProfileFolder(const std::string& userDataFolder) {
  const std::string parent = userDataFolder + "/ORVIA";
  const std::string profile = parent + "/WebView";
  (void)g_mkdir_with_parents(parent.c_str(), 0700);
  (void)g_mkdir_with_parents(profile.c_str(), 0700);
  // Replaces any inherited value. User data folder "/d" gives "/d/ORVIA/WebView"; folders created
  // here are open to the owner only.
  g_setenv(kProfileFolderVariable, profile.c_str(), TRUE);
  return profile;
}

int RunHost(int argc, char** argv, const EngineApi& engine, std::vector<NativePlugin> plugins,
            const char* applicationId) {
  // Before anything touches the profile: a later start only hands over.
  SingleInstance instance(applicationId);
  if (instance.isRemote()) return instance.forward(argc, argv);
  PrepareProfileFolder(g_get_user_data_dir());
  EngineProject project = EngineProject::fromDataFolder("data");
  for (int i = 1; i < argc; ++i) project.arguments.emplace_back(argv[i]);
  // The window's class and icon name match the installed desktop entry.
  g_set_prgname(applicationId);
  const GlBeforeGtk gl = GlBeforeGtk::choose("/dev");
  gtk_init();
  gl.restoreAfterGtkInit();
  gtk_window_set_default_icon_name(applicationId);
  PreferCpuRendererOnSoftwareGl();
  HostWindow window(std::move(project), engine, std::move(plugins));
  instance.onLaterStart([&window](const SingleInstance::LaterStart& start) {
    window.BringToFront(start.activationToken);
    window.HandleCommandLine(start.arguments);
  });
  if (!window.OpenWindow("ORVIA Aula Virtual", 10, 10, 1280, 800)) return 1;
  window.SetQuitWhenDestroyed(true);
  window.RunLoop();
  return 0;
}

}  // namespace orvia::host
