#include "host_window.h"

#include "native_plugins.h"

HostWindow::HostWindow(const EngineProject& engineProject) : project(engineProject) {}

HostWindow::~HostWindow() { viewController.reset(); }

bool HostWindow::AfterOpen() {
  if (!Win32Window::AfterOpen()) {
    return false;
  }
  const RECT frame = ContentRect();
  viewController = std::make_unique<EngineViewController>(frame.right - frame.left, frame.bottom - frame.top, project);
  if (viewController->engine() == nullptr || viewController->view() == nullptr) {
    return false;
  }
  RegisterNativePlugins(viewController->engine());
  AttachContent(viewController->NativeWindow());
  // The window stays hidden until there is something to show in it.
  OrviaEngineSetNextFrameCallback(viewController->engine(), OnFirstFrame, this);
  // The engine may have drawn already; asking for a frame after the callback
  // is in place makes sure one still follows.
  viewController->ForceRedraw();
  return true;
}

void HostWindow::OnFirstFrame(void* userData) noexcept {
  try {
    static_cast<HostWindow*>(userData)->Reveal();
  } catch (...) {
  }
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  try {
    if (viewController) {
      const auto result = viewController->HandleTopLevelWindowProc(window, message, wparam, lparam);
      // The window goes whatever the engine answers: skipping the teardown
      // would leave the engine without its window and the loop without its
      // quit message.
      if (result && message != WM_DESTROY) {
        return *result;
      }
    }
    if (message == WM_FONTCHANGE && viewController) {
      viewController->ReloadSystemFonts();
    }
  } catch (...) {
  }
  return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void HostWindow::BeforeTeardown() {
  // Cleared before the engine goes, so messages that its shutdown causes do
  // not reach a half-destroyed engine.
  std::unique_ptr<EngineViewController> controller = std::move(viewController);
  controller.reset();
  Win32Window::BeforeTeardown();
}
