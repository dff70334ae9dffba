// A second process with a top-level window of a given class, for checking
// that the main window leaves other processes' browser windows alone.
// Usage: browser_window_helper.exe <class name> <ready event name>
// Shows the window without activating it, signals the event and runs until
// the window is closed (or 30 s pass, so a failed test leaves nothing behind).
#include <windows.h>
#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 3) {
    return 2;
  }
  WNDCLASSW windowClass{};
  windowClass.lpszClassName = arguments[1];
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  if (RegisterClassW(&windowClass) == 0) {
    return 3;
  }
  const HWND window = CreateWindowExW(0, arguments[1], L"helper", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                      instance, nullptr);
  if (window == nullptr) {
    return 4;
  }
  ShowWindow(window, SW_SHOWNOACTIVATE);
  const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, arguments[2]);
  if (ready != nullptr) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  LocalFree(arguments);
  SetTimer(nullptr, 0, 30000, nullptr);
  MSG message;
  while (IsWindow(window) && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr) {
      break;
    }
    DispatchMessageW(&message);
  }
  return 0;
}
