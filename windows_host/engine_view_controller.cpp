#include "engine_view_controller.h"

#include <iostream>

EngineViewController::EngineViewController(int width, int height, const EngineProject& project) {
  const EngineProperties properties(project);
  const OrviaEngineRef engine = OrviaEngineCreate(properties.Get());
  // From here the view controller owns the engine, also when its creation
  // fails, so the engine is never destroyed on its own.
  if (engine != nullptr) {
    controller_ = OrviaViewControllerCreate(width, height, engine);
  }
  if (controller_ == nullptr) {
    std::cerr << "Failed to create view controller." << std::endl;
    return;
  }
  engine_ = OrviaViewControllerGetEngine(controller_);
  view_ = OrviaViewControllerGetView(controller_);
}

EngineViewController::~EngineViewController() {
  if (controller_ != nullptr) {
    OrviaViewControllerDestroy(controller_);
  }
}

HWND EngineViewController::NativeWindow() const { return view_ != nullptr ? OrviaViewGetNativeWindow(view_) : nullptr; }

void EngineViewController::ForceRedraw() {
  if (controller_ != nullptr) {
    OrviaViewControllerForceRedraw(controller_);
  }
}

void EngineViewController::ReloadSystemFonts() {
  if (engine_ != nullptr) {
    OrviaEngineReloadSystemFonts(engine_);
  }
}

std::optional<LRESULT> EngineViewController::HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                                      LPARAM lparam) {
  if (controller_ == nullptr) {
    return std::nullopt;
  }
  LRESULT result = 0;
  if (OrviaViewControllerHandleTopLevelWindowProc(controller_, window, message, wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}
