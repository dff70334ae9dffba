#include "win32_window.h"

#include <gtest/gtest.h>
#include <orvia_engine/engine.h>

#include <memory>
#include <string>
#include <vector>

#include "dpi_scaling.h"
#include "test_support.h"

using test_support::ExecutableDirectory;
using test_support::PumpFor;

namespace {

// The base class's own behaviour, with the protected parts a derived window
// would use reachable from the tests.
class PlainWindow : public Win32Window {
 public:
  using Win32Window::AttachContent;
};

bool WindowClassRegistered() {
  WNDCLASSW existing{};
  return GetClassInfoW(GetModuleHandleW(nullptr), kWindowClassName, &existing) != 0;
}

RECT ClientRect(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

bool SameSize(const RECT& a, const RECT& b) {
  return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

HWND CreateTopLevel(const wchar_t* className) {
  WNDCLASSW windowClass{};
  windowClass.lpszClassName = className;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, className, className, WS_OVERLAPPEDWINDOW, 400, 400, 200, 100, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

}  // namespace

TEST(Win32Window, ClassRegisteredOnceAndDroppedAfterTheLastWindowObject) {
  ASSERT_FALSE(WindowClassRegistered());
  auto first = std::make_unique<PlainWindow>();
  auto second = std::make_unique<PlainWindow>();
  ASSERT_TRUE(first->OpenWindow(L"first", Point{10, 10}, Size{300, 200}));
  ASSERT_TRUE(second->OpenWindow(L"second", Point{20, 20}, Size{300, 200}));
  EXPECT_TRUE(WindowClassRegistered());

  const HWND secondWindow = second->OwnWindow();
  first.reset();
  EXPECT_TRUE(WindowClassRegistered()) << "the second window still uses the class";
  EXPECT_TRUE(IsWindow(secondWindow));

  second.reset();
  EXPECT_FALSE(IsWindow(secondWindow));
  EXPECT_FALSE(WindowClassRegistered());

  // A window after that registers the class afresh.
  PlainWindow third;
  EXPECT_TRUE(third.OpenWindow(L"third", Point{10, 10}, Size{300, 200}));
  EXPECT_TRUE(WindowClassRegistered());
}

TEST(Win32Window, ReopeningReplacesTheWindowAndKeepsTheClass) {
  PlainWindow window;
  ASSERT_TRUE(window.OpenWindow(L"one", Point{10, 10}, Size{300, 200}));
  const HWND before = window.OwnWindow();
  ASSERT_TRUE(window.OpenWindow(L"two", Point{10, 10}, Size{300, 200}));
  EXPECT_FALSE(IsWindow(before));
  EXPECT_TRUE(IsWindow(window.OwnWindow()));
  EXPECT_TRUE(WindowClassRegistered());
}

TEST(Win32Window, MessagesWithoutAnObjectGetDefaultProcessing) {
  // A window whose user-data slot holds no object, as ours has before
  // WM_NCCREATE: every message must get DefWindowProcW's answer.
  const HWND window = CreateWindowExW(0, L"STATIC", L"abc", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Win32Window::WindowProcedure(window, WM_GETTEXTLENGTH, 0, 0),
            DefWindowProcW(window, WM_GETTEXTLENGTH, 0, 0));
  EXPECT_EQ(Win32Window::WindowProcedure(window, WM_GETTEXTLENGTH, 0, 0), 3);
  EXPECT_EQ(Win32Window::WindowProcedure(window, WM_NCHITTEST, 0, MAKELPARAM(10, 10)),
            DefWindowProcW(window, WM_NCHITTEST, 0, MAKELPARAM(10, 10)));
  DestroyWindow(window);
}

TEST(Win32Window, CreatedHiddenAndShownByReveal) {
  PlainWindow window;
  ASSERT_TRUE(window.OpenWindow(L"reveal", Point{10, 10}, Size{300, 200}));
  EXPECT_FALSE(IsWindowVisible(window.OwnWindow()));
  window.Reveal();
  EXPECT_TRUE(IsWindowVisible(window.OwnWindow()));
  // ShowWindow answers whether the window was visible before.
  EXPECT_TRUE(window.Reveal());
}

TEST(Win32Window, ContentFillsTheClientAreaAndGetsTheFocus) {
  PlainWindow window;
  ASSERT_TRUE(window.OpenWindow(L"content", Point{10, 10}, Size{400, 300}));
  window.Reveal();
  const HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window.OwnWindow(),
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
  window.AttachContent(content);
  EXPECT_EQ(GetParent(content), window.OwnWindow());
  EXPECT_TRUE(SameSize(ClientRect(content), ClientRect(window.OwnWindow())));
  EXPECT_EQ(GetFocus(), content);

  SetWindowPos(window.OwnWindow(), nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(SameSize(ClientRect(content), ClientRect(window.OwnWindow()))) << "the content did not follow the resize";

  // Activation, in either direction, puts the focus back on the content.
  SetFocus(window.OwnWindow());
  SendMessageW(window.OwnWindow(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(GetFocus(), content);
}

TEST(Win32Window, DpiChangeAppliesTheSuggestedRectangle) {
  PlainWindow window;
  ASSERT_TRUE(window.OpenWindow(L"dpi change", Point{10, 10}, Size{400, 300}));
  RECT suggested{100, 50, 900, 650};
  SendMessageW(window.OwnWindow(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT actual{};
  GetWindowRect(window.OwnWindow(), &actual);
  EXPECT_EQ(actual.left, 100);
  EXPECT_EQ(actual.top, 50);
  EXPECT_EQ(actual.right, 900);
  EXPECT_EQ(actual.bottom, 650);
}

TEST(Win32Window, DestroyedWithoutQuitFlagPostsNoQuit) {
  PlainWindow window;
  ASSERT_TRUE(window.OpenWindow(L"no quit", Point{10, 10}, Size{300, 200}));
  DestroyWindow(window.OwnWindow());
  EXPECT_EQ(window.OwnWindow(), nullptr);
  MSG quit;
  EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(Win32Window, DestroyedWithQuitFlagPostsQuitZero) {
  PlainWindow window;
  ASSERT_TRUE(window.OpenWindow(L"quit", Point{10, 10}, Size{300, 200}));
  window.SetQuitWhenDestroyed(true);
  DestroyWindow(window.OwnWindow());
  MSG quit;
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 0u);
}

TEST(Win32Window, MessagesDuringDestructionGetDefaultProcessingForTheirWindow) {
  // Asks its own window for its title while being torn down on WM_DESTROY,
  // as an engine shutting down may send to its parent. Like WM_NCDESTROY
  // after it, the message arrives once the object has let go of the handle.
  class TitleAskingWindow : public Win32Window {
   public:
    LRESULT titleLengthAtTeardown = -1;

   protected:
    void BeforeTeardown() override {
      if (destroying != nullptr) {
        titleLengthAtTeardown = SendMessageW(destroying, WM_GETTEXTLENGTH, 0, 0);
      }
    }
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override {
      if (message == WM_DESTROY) {
        destroying = window;
      }
      return Win32Window::HandleMessage(window, message, wparam, lparam);
    }

   private:
    HWND destroying = nullptr;
  };

  TitleAskingWindow window;
  ASSERT_TRUE(window.OpenWindow(L"going", Point{10, 10}, Size{300, 200}));
  DestroyWindow(window.OwnWindow());
  EXPECT_EQ(window.titleLengthAtTeardown, 5);
}

TEST(Win32Window, ContentTornDownWithTheViewIsLeftAloneAfterwards) {
  // Gives its content away when torn down instead of destroying it, so the
  // old handle keeps naming a live window that is not ours, as a destroyed
  // handle does once Windows hands it out again. Only the first opening
  // gets content, as when the view cannot be created on reopening.
  class ContentGivingWindow : public Win32Window {
   public:
    explicit ContentGivingWindow(HWND receiver) : receiver_(receiver) {}
    HWND content = nullptr;

   protected:
    bool AfterOpen() override {
      if (content == nullptr) {
        content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, OwnWindow(), nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        AttachContent(content);
      }
      return true;
    }
    void BeforeTeardown() override {
      if (content != nullptr && GetParent(content) != receiver_) {
        SetParent(content, receiver_);
        SetWindowPos(content, nullptr, 0, 0, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }

   private:
    HWND receiver_;
  };

  const HWND receiver = CreateWindowExW(0, L"STATIC", L"receiver", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400, 300, 200,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(receiver, nullptr);
  {
    ContentGivingWindow window(receiver);
    ASSERT_TRUE(window.OpenWindow(L"first", Point{10, 10}, Size{400, 300}));
    window.Reveal();
    ASSERT_EQ(GetFocus(), window.content);
    ASSERT_TRUE(window.OpenWindow(L"second", Point{10, 10}, Size{400, 300}));
    window.Reveal();
    ASSERT_EQ(GetParent(window.content), receiver);

    SetWindowPos(window.OwnWindow(), nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(window.OwnWindow(), WM_ACTIVATE, WA_ACTIVE, 0);
    const RECT given = ClientRect(window.content);
    EXPECT_EQ(given.right, 20) << "the former content was resized";
    EXPECT_EQ(given.bottom, 20);
    EXPECT_NE(GetFocus(), window.content) << "the former content got the focus";
  }
  DestroyWindow(receiver);
}

// Browser windows of this process and one of another process, around a main
// window that gets minimised, restored and maximised.
class BrowserWindowToggling : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* name : {L"CustomPlatformView", L"InAppBrowser", L"WebViewEnvironment"}) {
      browserWindows_.push_back(CreateTopLevel(name));
    }
    for (const wchar_t* name : {L"InAppBrowserHost", L"SomeOtherWindow"}) {
      otherWindows_.push_back(CreateTopLevel(name));
    }
    StartForeignBrowserWindow();
    ASSERT_TRUE(main_.OpenWindow(L"main", Point{10, 10}, Size{400, 300}));
    main_.Reveal();
    for (HWND window : browserWindows_) {
      ASSERT_TRUE(IsWindowVisible(window));
    }
  }

  void TearDown() override {
    for (HWND window : browserWindows_) {
      DestroyWindow(window);
    }
    for (HWND window : otherWindows_) {
      DestroyWindow(window);
    }
    if (helper_.hProcess != nullptr) {
      TerminateProcess(helper_.hProcess, 0);
      WaitForSingleObject(helper_.hProcess, 5000);
      CloseHandle(helper_.hProcess);
      CloseHandle(helper_.hThread);
    }
  }

  // An "InAppBrowser" window that belongs to another process.
  void StartForeignBrowserWindow() {
    const std::wstring eventName = L"OrviaHelperReady" + std::to_wstring(GetCurrentProcessId());
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    std::wstring commandLine =
        L"\"" + ExecutableDirectory() + L"\\browser_window_helper.exe\" InAppBrowser " + eventName;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &helper_));
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    CloseHandle(ready);
    foreignWindow_ = FindWindowW(L"InAppBrowser", L"helper");
    ASSERT_NE(foreignWindow_, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(foreignWindow_, &owner);
    ASSERT_EQ(owner, helper_.dwProcessId);
    ASSERT_TRUE(IsWindowVisible(foreignWindow_));
  }

  void ExpectBrowserWindowsVisible(bool visible) {
    for (HWND window : browserWindows_) {
      EXPECT_EQ(IsWindowVisible(window) != 0, visible);
    }
  }

  void ExpectUntouchedWindowsVisible() {
    for (HWND window : otherWindows_) {
      EXPECT_TRUE(IsWindowVisible(window)) << "a window of another class was hidden";
    }
    EXPECT_TRUE(IsWindowVisible(foreignWindow_)) << "another process's window was hidden";
  }

  void ExpectNoBrowserWindowActivated() {
    for (HWND window : browserWindows_) {
      EXPECT_NE(GetActiveWindow(), window);
      EXPECT_NE(GetForegroundWindow(), window);
    }
  }

  PlainWindow main_;
  std::vector<HWND> browserWindows_;
  std::vector<HWND> otherWindows_;
  HWND foreignWindow_ = nullptr;
  PROCESS_INFORMATION helper_{};
};

TEST_F(BrowserWindowToggling, MinimiseHidesOnlyThisProcesssBrowserWindows) {
  ShowWindow(main_.OwnWindow(), SW_MINIMIZE);
  ExpectBrowserWindowsVisible(false);
  ExpectUntouchedWindowsVisible();
}

TEST_F(BrowserWindowToggling, RestoreAndMaximiseShowThemWithoutActivation) {
  ShowWindow(main_.OwnWindow(), SW_MINIMIZE);
  ExpectBrowserWindowsVisible(false);
  ShowWindow(main_.OwnWindow(), SW_RESTORE);
  ExpectBrowserWindowsVisible(true);
  ExpectNoBrowserWindowActivated();

  ShowWindow(main_.OwnWindow(), SW_MINIMIZE);
  ExpectBrowserWindowsVisible(false);
  ShowWindow(main_.OwnWindow(), SW_MAXIMIZE);
  ExpectBrowserWindowsVisible(true);
  ExpectNoBrowserWindowActivated();
  ExpectUntouchedWindowsVisible();
}

TEST_F(BrowserWindowToggling, AnyResizeShowsWindowsHiddenByOtherMeans) {
  ShowWindow(browserWindows_[1], SW_HIDE);
  SetWindowPos(main_.OwnWindow(), nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ExpectBrowserWindowsVisible(true);
}

TEST(Win32WindowDpi, RealWindowMatchesTheMonitorDpi) {
  // Run once in the default prefix (96 DPI) and once in a prefix whose
  // registry sets 144 DPI (ORVIA_TEST_EXPECT_DPI tells which).
  const UINT dpi = OrviaDesktopGetDpiForMonitor(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST));
  const std::wstring expected = test_support::EnvironmentValue(L"ORVIA_TEST_EXPECT_DPI");
  ASSERT_EQ(dpi, expected.empty() ? 96u : static_cast<UINT>(std::stoi(expected)));

  PlainWindow window;
  ASSERT_TRUE(window.OpenWindow(L"dpi", Point{10, 10}, Size{1280, 800}));
  RECT frame{};
  GetWindowRect(window.OwnWindow(), &frame);
  const WindowPlacement actual{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
  const WindowPlacement table96{10, 10, 1280, 800};
  const WindowPlacement table144{15, 15, 1920, 1200};
  EXPECT_EQ(actual, dpi == 144 ? table144 : table96);
}
