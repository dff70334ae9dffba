// The Linux host's main window: it creates the engine's view controller for
// the app module, registers the native plug-ins, shows itself at the engine's
// first frame and shuts the engine down when it is destroyed.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linux/single_instance.h"
#include "orvia_engine/engine.h"

namespace orvia::host {

// The host's description of the app module; paths stay relative to the
// program's folder, the engine resolves them.
struct EngineProject {
  std::string assetsPath;
  std::string icuDataPath;
  std::string appModulePath;
  std::string entrypoint;
  std::vector<std::string> arguments;
  int32_t optionA = 0;
  int32_t optionB = 0;

  static EngineProject fromDataFolder(const std::string& dataFolder);
};

// The engine operations the window uses; tests substitute their own.
struct EngineApi {
  decltype(&OrviaEngineCreate) createEngine;
  decltype(&OrviaViewControllerCreate) createViewController;
  decltype(&OrviaViewControllerDestroy) destroyViewController;
  decltype(&OrviaViewControllerGetEngine) getEngine;
  decltype(&OrviaViewControllerGetView) getView;
  decltype(&OrviaViewGetNativeWindow) getNativeWindow;
  decltype(&OrviaEngineGetPluginRegistrar) getPluginRegistrar;
  decltype(&OrviaEngineSetNextFrameCallback) setNextFrameCallback;
  decltype(&OrviaViewControllerForceRedraw) forceRedraw;
  decltype(&OrviaEngineReloadSystemFonts) reloadSystemFonts;
  decltype(&OrviaEngineHandleCommandLine) handleCommandLine;

  static const EngineApi& real();
};

struct NativePlugin {
  const char* registrarName;
  OrviaPluginRegisterEntry registerEntry;
};

class HostWindow {
 public:
  HostWindow(EngineProject project, const EngineApi& engine, std::vector<NativePlugin> plugins);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Creates the window (hidden) and the engine view. False when the view
  // controller cannot be created; no window is shown then.
  bool OpenWindow(const std::string& title, int x, int y, int width, int height);
  void SetQuitWhenDestroyed(bool quit) { quitWhenDestroyed_ = quit; }
  // Runs the loop until the window is destroyed (with quit set).
  void RunLoop();

  // A later start of the program: the window comes to the front (once it
  // has been shown; until then its first frame shows it) and the engine
  // gets the start's arguments, if it brought any.
  void BringToFront(const std::string& activationToken);
  void HandleCommandLine(const std::vector<std::string>& arguments);

  GtkWindow* window() const { return window_; }
  int revealCount() const { return revealCount_; }

 private:
  bool AfterOpen();
  void BeforeTeardown();
  void Reveal();
  void Close();

  static void OnFirstFrame(void* self) noexcept;
  static void OnDestroy(GtkWidget* widget, gpointer self) noexcept;
  static void OnRealize(GtkWidget* widget, gpointer self) noexcept;
  static void OnFontsChanged(GObject* settings, GParamSpec* pspec, gpointer self) noexcept;

  EngineProject project_;
  const EngineApi& engine_;
  std::vector<NativePlugin> plugins_;
  OrviaViewControllerRef viewController_ = nullptr;
  GtkWindow* window_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool quitWhenDestroyed_ = false;
  int revealCount_ = 0;
  int originX_ = 0;
  int originY_ = 0;
  gulong fontHandler_ = 0;
};

// The browser profile folder ($XDG_DATA_HOME/ORVIA/WebView), created with its
// parent; failures are ignored. The in-app browser plug-in reads the folder
// from this variable.
inline constexpr const char* kProfileFolderVariable = "ORVIA_WEBVIEW_DATA_FOLDER";
std::string PrepareProfileFolder(const std::string& userDataFolder);

// The whole program: exit code 0 after the window closed, 1 when it could
// not be opened. A start that finds the program running under
// `applicationId` hands its command line over instead and ends with the
// running one's answer (0).
int RunHost(int argc, char** argv, const EngineApi& engine, std::vector<NativePlugin> plugins,
            const char* applicationId = kApplicationId);

}  // namespace orvia::host
