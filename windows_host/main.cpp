// Program entry of orvia_app.exe.
#include <windows.h>

#include <utility>

#include "browser_profile.h"
#include "com_apartment.h"
#include "debug_console.h"
#include "engine_project.h"
#include "host_window.h"
#include "launch_arguments.h"

int APIENTRY wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  // Started from a console: write there. Otherwise a console only helps
  // someone at a debugger.
  if (AttachConsole(ATTACH_PARENT_PROCESS) == 0 && IsDebuggerPresent()) {
    AttachDebugConsole();
  }

  // Made before the window, so it goes after it: the window object tears the
  // engine and its browser views down when the loop has ended without its
  // destruction, and they still need COM then.
  const ComApartment com;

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

  return 0;
}
