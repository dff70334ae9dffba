// Base of the host's top-level window: class registration, DPI-scaled
// creation, theme, message routing to the object and one child content window.
#ifndef ORVIA_HOST_WIN32_WINDOW_H_
#define ORVIA_HOST_WIN32_WINDOW_H_

#include <windows.h>

#include <string>

#include "dpi_scaling.h"

inline constexpr wchar_t kWindowClassName[] = L"VANTIX_RUNNER_WIN32_WINDOW";

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Origin and size are logical pixels at 96 DPI; they are scaled to the
  // monitor nearest the origin. The window is created hidden.
  bool OpenWindow(const std::wstring& title, const Point& origin, const Size& size);

  // Shows the window normally. Answers ShowWindow's result, which says whether
  // the window was visible before, so the first reveal answers false.
  bool Reveal();

  void SetQuitWhenDestroyed(bool quit);

  // The top-level window, null before opening and after destruction.
  HWND OwnWindow() const { return ownWindow; }

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  virtual bool AfterOpen();
  virtual void BeforeTeardown();

  void Teardown();
  void AttachContent(HWND content);
  RECT ContentRect() const;

 private:
  static void ApplySystemTheme(HWND window);
  static void EnableNonClientScaling(HWND window);
  static BOOL CALLBACK ToggleBrowserWindow(HWND window, LPARAM hide) noexcept;

  bool quitWhenDestroyed = false;
  HWND ownWindow = nullptr;
  HWND contentWindow = nullptr;
};

#endif  // ORVIA_HOST_WIN32_WINDOW_H_
