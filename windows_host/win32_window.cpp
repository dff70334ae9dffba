#include "win32_window.h"

#include <dwmapi.h>
#include <orvia_engine/engine.h>

#include "browser_window_classes.h"
#include "dwm_constants.h"
#include "resources/resource.h"

namespace {

// Live Win32Window objects. Only the window thread touches it, so no lock.
int32_t liveWindowCount = 0;

// The class is registered by the first window of the process and dropped
// when the last window object goes, so a later window registers it afresh.
class WindowClassRegistry {
 public:
  static WindowClassRegistry& Instance() {
    // Never destroyed: windows may still be torn down during process exit.
    static WindowClassRegistry* registry = new WindowClassRegistry();
    return *registry;
  }

  const wchar_t* EnsureRegistered() {
    if (!classRegistered) {
      WNDCLASSW windowClass{};
      windowClass.lpszClassName = kWindowClassName;
      windowClass.style = CS_HREDRAW | CS_VREDRAW;
      windowClass.lpfnWndProc = Win32Window::WindowProcedure;
      windowClass.cbClsExtra = 0;
      windowClass.cbWndExtra = 0;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
      windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      windowClass.hbrBackground = nullptr;
      windowClass.lpszMenuName = nullptr;
      // A failed registration shows up as a failed CreateWindowExW.
      RegisterClassW(&windowClass);
      classRegistered = true;
    }
    return kWindowClassName;
  }

  void Unregister() {
    UnregisterClassW(kWindowClassName, nullptr);
    classRegistered = false;
  }

 private:
  bool classRegistered = false;
};

}  // namespace

Win32Window::Win32Window() { ++liveWindowCount; }

Win32Window::~Win32Window() {
  --liveWindowCount;
  Teardown();
}

bool Win32Window::OpenWindow(const std::wstring& title, const Point& origin, const Size& size) {
  Teardown();
  const wchar_t* className = WindowClassRegistry::Instance().EnsureRegistered();

  const HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  const WindowPlacement placement = ScalePlacement(origin, size, OrviaDesktopGetDpiForMonitor(monitor));

  const HWND window =
      CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, placement.x, placement.y, placement.width,
                      placement.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    return false;
  }
  ApplySystemTheme(window);
  const DWORD corner = dwm::kCornerRound;
  DwmSetWindowAttribute(window, dwm::kWindowCornerPreference, &corner, sizeof corner);
  return AfterOpen();
}

bool Win32Window::Reveal() { return ShowWindow(ownWindow, SW_SHOWNORMAL) != 0; }

void Win32Window::SetQuitWhenDestroyed(bool quit) { quitWhenDestroyed = quit; }

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  try {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      auto* self = static_cast<Win32Window*>(create->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      EnableNonClientScaling(window);
      if (self != nullptr) {
        self->ownWindow = window;
      }
      return DefWindowProcW(window, message, wparam, lparam);
    }
    // WM_GETMINMAXINFO and friends arrive before WM_NCCREATE, when there is
    // no object yet.
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      return self->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
  } catch (...) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // The window is already going: Teardown must not destroy it again.
      ownWindow = nullptr;
      Teardown();
      if (quitWhenDestroyed) {
        PostQuitMessage(0);
      }
      return 0;

    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        EnumWindows(ToggleBrowserWindow, 1);
        return 0;
      }
      EnumWindows(ToggleBrowserWindow, 0);
      if (contentWindow != nullptr) {
        const RECT frame = ContentRect();
        MoveWindow(contentWindow, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      return 0;

    case WM_ACTIVATE:
      // Also on deactivation, so the content has the focus when the window
      // comes back.
      if (contentWindow != nullptr) {
        SetFocus(contentWindow);
      }
      return 0;

    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;

    default:
      // The message's own handle: from WM_DESTROY on ownWindow is null, and
      // WM_NCDESTROY and whatever the teardown sends still need their
      // default processing.
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool Win32Window::AfterOpen() { return true; }

void Win32Window::BeforeTeardown() {}

void Win32Window::Teardown() {
  // The content goes with the derived part. Its handle, once destroyed, may
  // come to name another window, which a later WM_SIZE or WM_ACTIVATE would
  // then move or focus.
  contentWindow = nullptr;
  BeforeTeardown();
  if (ownWindow != nullptr) {
    DestroyWindow(ownWindow);
    ownWindow = nullptr;
  }
  if (liveWindowCount == 0) {
    WindowClassRegistry::Instance().Unregister();
  }
}

void Win32Window::AttachContent(HWND content) {
  contentWindow = content;
  SetParent(content, ownWindow);
  const RECT frame = ContentRect();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  SetFocus(contentWindow);
}

RECT Win32Window::ContentRect() const {
  RECT frame{};
  GetClientRect(ownWindow, &frame);
  return frame;
}

void Win32Window::ApplySystemTheme(HWND window) {
  DWORD appsUseLightTheme = 0;
  DWORD size = sizeof appsUseLightTheme;
  const LSTATUS read =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &appsUseLightTheme, &size);
  if (read != ERROR_SUCCESS) {
    return;
  }
  // Set in both directions, so a switch back to light takes effect as well.
  const BOOL dark = appsUseLightTheme == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(window, dwm::kUseImmersiveDarkMode, &dark, sizeof dark);
}

void Win32Window::EnableNonClientScaling(HWND window) {
  // Only Windows 10 1607 and later have it; a load-time import would keep the
  // program from starting on anything older.
  const HMODULE user32 = LoadLibraryA("User32.dll");
  if (user32 == nullptr) {
    return;
  }
  using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
  const auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr) {
    enable(window);
  }
  FreeLibrary(user32);
}

BOOL CALLBACK Win32Window::ToggleBrowserWindow(HWND window, LPARAM hide) noexcept {
  if (window == nullptr) {
    return TRUE;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) {
    return TRUE;
  }
  wchar_t className[128] = {};
  if (GetClassNameW(window, className, 128) == 0) {
    return TRUE;
  }
  if (IsBrowserWindowClass(className)) {
    ShowWindow(window, hide != 0 ? SW_HIDE : SW_SHOWNA);
  }
  return TRUE;
}
