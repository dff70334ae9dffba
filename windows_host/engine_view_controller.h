// Owns the engine and its view for the life of the main window.
#ifndef ORVIA_HOST_ENGINE_VIEW_CONTROLLER_H_
#define ORVIA_HOST_ENGINE_VIEW_CONTROLLER_H_

#include <orvia_engine/engine.h>
#include <windows.h>

#include <optional>

#include "engine_project.h"

class EngineViewController {
 public:
  // Creates the engine from the project and a view of the given size. On
  // failure the reason goes to standard error and view() is null.
  EngineViewController(int width, int height, const EngineProject& project);
  ~EngineViewController();

  EngineViewController(const EngineViewController&) = delete;
  EngineViewController& operator=(const EngineViewController&) = delete;

  // Null when the view controller could not be created: the engine went with
  // the failed creation.
  OrviaEngineRef engine() const { return engine_; }
  OrviaViewRef view() const { return view_; }
  HWND NativeWindow() const;

  void ForceRedraw();
  void ReloadSystemFonts();

  // The engine's result when it handled the message.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  OrviaEngineRef engine_ = nullptr;
  OrviaViewControllerRef controller_ = nullptr;
  OrviaViewRef view_ = nullptr;
};

#endif  // ORVIA_HOST_ENGINE_VIEW_CONTROLLER_H_
