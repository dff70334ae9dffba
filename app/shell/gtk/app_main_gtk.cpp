// The app module's default entry: the engine calls it once its view exists
// and the host's plug-ins are registered.
#include <gtk/gtk.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/page_requests/script_bridge.h"
#include "app/platform/build_package_info.h"
#include "app/platform/deployment.h"
#include "app/platform/file_preferences.h"
#include "app/platform/glib/gio_desktop_notifier.h"
#include "app/platform/glib/glib_executor.h"
#include "app/platform/glib/glib_folders.h"
#include "app/platform/glib/launch_environment.h"
#include "app/platform/glib/process_launcher_glib.h"
#include "app/platform/glib/soup_http_client.h"
#include "app/platform/log.h"
#include "app/platform/method_channel.h"
#include "app/platform/minisign_verifier.h"
#include "app/platform/plugin_registration.h"
#include "app/platform/gtk/file_printer_gtk.h"
#include "app/platform/gtk/save_file_dialog_gtk.h"
#include "app/platform/gtk/share_sheet_gtk.h"
#include "app/shell/gtk/style_gtk.h"
#include "app/shell/gtk/update_dialog_gtk.h"
#include "app/shell/gtk/webview_screen_gtk.h"
#include "app/shell/my_app.h"
#include "app/update/version_checker.h"
#include "orvia_engine/app_module.h"
#include "orvia_release.h"

namespace orvia {
namespace {

template <typename T>
Status lookUp(OrviaAppContextRef context, const char* name, T*& slot) {
  slot = static_cast<T*>(OrviaAppContextLookupService(context, name));
  if (slot == nullptr) return Error{std::string("no native service ") + name};
  return okStatus();
}

// The engine's binary messages, for the app's method channels. Each reply
// comes from the loop; a channel nobody listens on answers none.
class EngineMessenger final : public BinaryMessenger {
 public:
  explicit EngineMessenger(OrviaAppContextRef context) : context_(context) {}
  void send(const std::string& channel, std::string message, Reply reply) override {
    auto* pending = new Reply(std::move(reply));
    OrviaAppContextSendMessage(context_, channel.c_str(), reinterpret_cast<const uint8_t*>(message.data()),
                               message.size(), &EngineMessenger::onReply, pending);
  }

 private:
  static void onReply(const uint8_t* data, size_t size, void* pending) noexcept {
    std::unique_ptr<Reply> reply(static_cast<Reply*>(pending));
    try {
      if (data == nullptr || size == 0)
        (*reply)(std::nullopt);
      else
        (*reply)(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception& e) {
      debugLog(std::string("Channel reply failed: ") + e.what());
    }
  }
  OrviaAppContextRef context_;
};

class AppModule {
 public:
  explicit AppModule(OrviaAppContextRef context) : context_(context) {}

  void registerPlugins() {
    registerAll({
        {"file_picker",
         [&] {
           gtk::SaveFileDialogGtk::Options options;
      // Tests of the whole client answer the dialog instead of a person.
#if ORVIA_TEST_HOOKS
           if (const char* answer = g_getenv("ORVIA_TEST_SAVE_ANSWER")) options.scriptedAnswer = answer;
#endif
           saveDialog_ = std::make_unique<gtk::SaveFileDialogGtk>([this] { return mainWindow(); }, std::move(options));
           services_.fileDialogs = saveDialog_.get();
           return okStatus();
         }},
        {"in_app_browser",
         [&] {
           Status views = lookUp(context_, "orvia.browser_view_factory", services_.browserViews);
           Status cookies = lookUp(context_, "orvia.cookie_store", services_.cookies);
           return views ? cookies : views;
         }},
        {"package_info",
         [&] {
           services_.packageInfo = &packageInfo_;
           return okStatus();
         }},
        {"path_provider",
         [&] {
           services_.folders = &folders_;
           return okStatus();
         }},
        {"share",
         [&] {
           // Linux desktops have no share sheet: the "open with" chooser
           // stands in, and PDFs and images get the print dialog.
           gtk::ShareSheetGtk::Options shareOptions;
#if ORVIA_TEST_HOOKS
           if (const char* answer = g_getenv("ORVIA_TEST_SHARE_ANSWER")) shareOptions.scriptedAnswer = answer;
#endif
           shareSheet_ = std::make_unique<gtk::ShareSheetGtk>([this] { return mainWindow(); }, std::move(shareOptions));
           services_.share = shareSheet_.get();
           gtk::FilePrinterGtk::Options printOptions;
#if ORVIA_TEST_HOOKS
           if (const char* answer = g_getenv("ORVIA_TEST_PRINT_ANSWER")) printOptions.scriptedAnswer = answer;
#endif
           printer_ = std::make_unique<gtk::FilePrinterGtk>([this] { return mainWindow(); }, std::move(printOptions));
           services_.printer = printer_.get();
           return okStatus();
         }},
        {"shared_preferences",
         [&] {
           preferences_ = std::make_unique<FilePreferences>(FilePreferences::defaultPath());
           services_.preferences = preferences_.get();
           return okStatus();
         }},
        {"url_launcher", [&] { return lookUp(context_, "orvia.url_launcher", services_.urlLauncher); }},
    });
  }

  void applyMyApp() {
    g_set_application_name(MyApp::title);
    // The toolkit's own texts follow English (United States).
    g_setenv("LANGUAGE", MyApp::toolkitLocale, TRUE);
    GtkSettings* settings = gtk_settings_get_default();
    // GTK starts the print preview by itself, with this process's
    // environment as it now stands.
    gchar* preview = nullptr;
    g_object_get(settings, "gtk-print-preview-command", &preview, nullptr);
    if (preview != nullptr) {
      const std::string command = toolkitCommandForUser(preview);
      g_object_set(settings, "gtk-print-preview-command", command.c_str(), nullptr);
      g_free(preview);
    }
    // Setting it reloads the theme (about 17 ms before the first view), even
    // to the value it has.
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    if ((dark != FALSE) != MyApp::darkTheme)
      g_object_set(settings, "gtk-application-prefer-dark-theme", MyApp::darkTheme ? TRUE : FALSE, nullptr);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, gtk::kAppStyle, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  void run(std::vector<std::string> arguments) {
    applyMyApp();
    registerPlugins();
    Deployment deployment = loadDeployment();
    // Not plug-ins: the app's own HTTP client, process start-up and the
    // installer check against the deployment's publisher key.
    services_.http = &http_;
    services_.processes = &processes_;
    // Location tracking's channel; its native side is not part of this
    // build, so every call answers that nothing listens.
    services_.nativeChannel = &nativeChannel_;
    verifier_ = std::make_unique<MinisignVerifier>(deployment.installerPublicKey);
    services_.installerVerifier = verifier_.get();
    VersionChecker::Dependencies checker{executor_, deployment.baseUrl, services_, &dialogs_,
                                         [this](int code) { OrviaAppContextExitProcess(context_, code); }};
    checker.maxInstallerBytes = deployment.maxInstallerBytes;
    versionGate_ = std::make_unique<VersionChecker>(std::move(checker));
    const std::string assets = OrviaAppContextGetAssetsPath(context_);
    // The host registers the application on the session bus for one
    // running client; its notifications are this process's to send.
    notifier_ =
        std::make_unique<GioDesktopNotifier>(executor_, g_application_get_default(), assets + "/assets/icon/logo.png");
    services_.notifier = notifier_.get();
    // The splash's own size of the logo (cmake/install.cmake says why).
    gtk::WebViewScreen::Options options{assets + "/assets/icon/logo-256.png",
                                        [this](int code) { OrviaAppContextExitProcess(context_, code); }};
    screen_ = std::make_unique<gtk::WebViewScreen>(executor_, std::move(deployment), services_, *versionGate_,
                                                   std::move(options));
    OrviaAppContextSetLifecycleCallback(context_, &AppModule::onLifecycle, this);
    OrviaAppContextSetRootWidget(context_, screen_->widget());
    screen_->start();
    screen_->openFromCommandLine(arguments);
    OrviaAppContextSetCommandLineCallback(context_, &AppModule::onCommandLine, this);
  }

  // A later start of the program, which found this one running.
  static void onCommandLine(int argc, const char** argv, void* self) noexcept {
    try {
      static_cast<AppModule*>(self)->screen_->openFromCommandLine(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& e) {
      debugLog(std::string("Command line handler failed: ") + e.what());
    }
  }

  static void onLifecycle(OrviaLifecycleState state, void* self) noexcept {
    try {
      static_cast<AppModule*>(self)->screen_->onLifecycle(static_cast<AppLifecycleState>(state));
    } catch (const std::exception& e) {
      debugLog(std::string("Lifecycle handler failed: ") + e.what());
    }
  }

  static void onShutdown(void* self) noexcept {
    auto* app = static_cast<AppModule*>(self);
    try {
      app->screen_->stop();
    } catch (...) {
      logCaught("Stopping the screen");
    }
    delete app;
  }

 private:
  OrviaAppContextRef context_;
  GlibExecutor executor_;
  BuildPackageInfo packageInfo_;
  std::unique_ptr<FilePreferences> preferences_;
  PlatformServices services_;
  GlibFolders folders_;
  SoupHttpClient http_;
  GlibProcessLauncher processes_;
  std::unique_ptr<MinisignVerifier> verifier_;
  GtkWindow* mainWindow() const { return screen_ != nullptr ? screen_->window() : nullptr; }
  std::unique_ptr<gtk::SaveFileDialogGtk> saveDialog_;
  std::unique_ptr<gtk::ShareSheetGtk> shareSheet_;
  std::unique_ptr<gtk::FilePrinterGtk> printer_;
  EngineMessenger messenger_{context_};
  StandardMethodChannel nativeChannel_{messenger_, kNativeChannel};
  gtk::UpdateDialogGtkFactory dialogs_{[this] { return mainWindow(); }};
  // Before the screen: the screen's state lets go of it when it goes.
  std::unique_ptr<GioDesktopNotifier> notifier_;
  std::unique_ptr<VersionChecker> versionGate_;
  std::unique_ptr<gtk::WebViewScreen> screen_;
};

static_assert(static_cast<int>(AppLifecycleState::resumed) == ORVIA_LIFECYCLE_RESUMED);
static_assert(static_cast<int>(AppLifecycleState::inactive) == ORVIA_LIFECYCLE_INACTIVE);
static_assert(static_cast<int>(AppLifecycleState::hidden) == ORVIA_LIFECYCLE_HIDDEN);
static_assert(static_cast<int>(AppLifecycleState::paused) == ORVIA_LIFECYCLE_PAUSED);
static_assert(static_cast<int>(AppLifecycleState::detached) == ORVIA_LIFECYCLE_DETACHED);

}  // namespace
}  // namespace orvia

extern "C" __attribute__((visibility("default"))) int orvia_app_main(OrviaAppContextRef context, int argc,
                                                                     const char** argv) {
  try {
    auto* app = new orvia::AppModule(context);
    OrviaAppContextSetShutdownCallback(context, &orvia::AppModule::onShutdown, app);
    app->run(std::vector<std::string>(argv, argv + argc));
    return 0;
  } catch (const std::exception& e) {
    orvia::debugLog(std::string("The app could not start: ") + e.what());
    return 1;
  }
}
