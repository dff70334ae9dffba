// The program's main window: hosts the engine's view and its plug-ins.
#ifndef ORVIA_HOST_HOST_WINDOW_H_
#define ORVIA_HOST_HOST_WINDOW_H_

#include <memory>

#include "engine_project.h"
#include "engine_view_controller.h"
#include "win32_window.h"

class HostWindow : public Win32Window {
 public:
  explicit HostWindow(const EngineProject& engineProject);
  ~HostWindow() override;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
  bool AfterOpen() override;
  void BeforeTeardown() override;

 private:
  static void OnFirstFrame(void* userData) noexcept;

  EngineProject project;
  std::unique_ptr<EngineViewController> viewController;
};

#endif  // ORVIA_HOST_HOST_WINDOW_H_
