// Program entry of orvia_app.exe.
#include <objbase.h>
#include <windows.h>

#include <utility>

#include "browser_profile.h"
#include "debug_console.h"
#include "engine_project.h"
#include "host_window.h"
#include "launch_arguments.h"

int APIENTRY wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                      int /*show*/) {
  // Started from a console: write there. Otherwise a console only helps
  // someone at a debugger.
  if (AttachConsole(ATTACH_PARENT_PROCESS) == 0 && IsDebuggerPresent()) {
    AttachDebugConsole();
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  PrepareBrowserProfileFolder();

  EngineProject project = EngineProject::FromDataFolder(L"data");
  project.entrypointArguments = CollectLaunchArguments();

  HostWindow window(project);
  if (!window.OpenWindow(L"ORVIA Aula Virtual", Point{10, 10}, Size{1280, 800})) {
    return 1;
  }
  window.SetQuitWhenDestroyed(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) != 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  return 0;
}
