#include "host_window.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

using test_support::PumpFor;
using test_support::PumpUntil;
using test_support::ScopedEnvironment;
using test_support::TestLog;

namespace {

HWND ContentOf(HWND window) { return GetWindow(window, GW_CHILD); }

SIZE ClientSize(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right, rect.bottom};
}

std::vector<HWND> ThreadWindowsOfOurClass() {
  std::vector<HWND> windows;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t name[128] = {};
        GetClassNameW(window, name, 128);
        if (std::wstring(name) == kWindowClassName) {
          reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

class HostWindowTest : public ::testing::Test {
 protected:
  // Opens the window and waits for the first frame to show it.
  void OpenAndWaitForReveal() {
    ASSERT_TRUE(window_.OpenWindow(L"ORVIA Aula Virtual", Point{10, 10}, Size{640, 480}));
    ASSERT_TRUE(PumpUntil([this] { return IsWindowVisible(window_.OwnWindow()) != 0; }));
  }

  TestLog log_;
  ScopedEnvironment environment_;
  HostWindow window_{EngineProject::FromDataFolder(L"data")};
};

}  // namespace

TEST_F(HostWindowTest, HiddenUntilAFrameFollowsTheCallbackThenShownOnce) {
  ASSERT_TRUE(window_.OpenWindow(L"ORVIA Aula Virtual", Point{10, 10}, Size{640, 480}));
  const HWND window = window_.OwnWindow();
  // The stand-in drew a frame while the view was created, before the
  // callback existed: that one must not show the window.
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_LT(log_.IndexOf("frame 1"), log_.IndexOf("set_next_frame_callback")) << log_.Text();

  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window) != 0; })) << log_.Text();
  EXPECT_LT(log_.IndexOf("set_next_frame_callback"), log_.IndexOf("force_redraw"));
  EXPECT_LT(log_.IndexOf("force_redraw"), log_.IndexOf("next_frame_callback"));
  EXPECT_LT(log_.IndexOf("next_frame_callback"), log_.IndexOf("top_level_shown"));

  // Later frames leave the window alone.
  ShowWindow(window, SW_HIDE);
  const size_t framesBefore = log_.LinesStartingWith("frame ").size();
  SetWindowPos(window, nullptr, 0, 0, 700, 520, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(PumpUntil([&] { return log_.LinesStartingWith("frame ").size() > framesBefore; }));
  PumpFor(100);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(log_.Count("top_level_shown"), 1);
}

TEST_F(HostWindowTest, ViewFillsTheClientAreaWithFocus) {
  OpenAndWaitForReveal();
  const HWND content = ContentOf(window_.OwnWindow());
  ASSERT_NE(content, nullptr);
  const SIZE client = ClientSize(window_.OwnWindow());
  const SIZE view = ClientSize(content);
  EXPECT_EQ(view.cx, client.cx);
  EXPECT_EQ(view.cy, client.cy);
  EXPECT_EQ(GetFocus(), content);
}

TEST_F(HostWindowTest, RegistersTheNativePluginsInOrderUnderTheirOwnNames) {
  OpenAndWaitForReveal();
  EXPECT_EQ(log_.LinesStartingWith("publish "), test_support::kPluginRegistrations);
  // Each plug-in library got the registrar of its own name.
  EXPECT_EQ(log_.LinesStartingWith("plugin_register ").size(), 4u);
  EXPECT_EQ(log_.Count("plugin_register share registrar=SharePlugin"), 1);
  // ... before the view went into the window and the first frame was asked for.
  EXPECT_LT(log_.IndexOf("publish UrlLauncherPlugin:url_launcher"), log_.IndexOf("set_next_frame_callback"));
}

TEST_F(HostWindowTest, FailedViewControllerOpensNothing) {
  environment_.Set(L"ORVIA_TEST_ENGINE_FAIL_VIEW", L"1");
  std::ostringstream captured;
  std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
  const bool opened = window_.OpenWindow(L"ORVIA Aula Virtual", Point{10, 10}, Size{640, 480});
  std::cerr.rdbuf(previous);

  EXPECT_FALSE(opened);
  EXPECT_EQ(captured.str(), "Failed to create view controller.\n");
  PumpFor(200);
  for (HWND window : ThreadWindowsOfOurClass()) {
    EXPECT_FALSE(IsWindowVisible(window));
  }
  EXPECT_TRUE(log_.LinesStartingWith("get_registrar").empty()) << log_.Text();
  EXPECT_TRUE(log_.LinesStartingWith("publish").empty());
  EXPECT_EQ(log_.IndexOf("set_next_frame_callback"), -1);
}

TEST_F(HostWindowTest, MessageHandledByTheEngineGetsItsResultAndNothingElse) {
  environment_.Set(L"ORVIA_TEST_ENGINE_HANDLE_RESULT", L"42");
  OpenAndWaitForReveal();
  const HWND window = window_.OwnWindow();
  const HWND content = ContentOf(window);

  // A size change: no content resize.
  environment_.Set(L"ORVIA_TEST_ENGINE_HANDLE", std::to_wstring(WM_SIZE));
  const SIZE viewBefore = ClientSize(content);
  SetWindowPos(window, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_NE(ClientSize(window).cx, viewBefore.cx);
  EXPECT_EQ(ClientSize(content).cx, viewBefore.cx);
  EXPECT_EQ(ClientSize(content).cy, viewBefore.cy);

  // A font change: no reload by the host.
  environment_.Set(L"ORVIA_TEST_ENGINE_HANDLE", std::to_wstring(WM_FONTCHANGE));
  EXPECT_EQ(SendMessageW(window, WM_FONTCHANGE, 0, 0), 42);
  EXPECT_EQ(log_.Count("reload_system_fonts"), 0);

  // A close: the window stays.
  environment_.Set(L"ORVIA_TEST_ENGINE_HANDLE", std::to_wstring(WM_CLOSE));
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 42);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(log_.IndexOf("view_controller_destroy quit_pending=0"), -1);
}

TEST_F(HostWindowTest, FontChangeReloadsTheEnginesFonts) {
  OpenAndWaitForReveal();
  SendMessageW(window_.OwnWindow(), WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(log_.Count("reload_system_fonts"), 1);
}

TEST(HostWindowClosing, ShutsTheEngineDownBeforeTheQuitMessageWhateverTheEngineAnswers) {
  // An engine that reports WM_DESTROY as handled must not keep the window's
  // teardown and the quit message from happening.
  for (const wchar_t* destroyHandledByEngine : {L"", L"2"}) {
    SCOPED_TRACE(test_support::Utf8(destroyHandledByEngine));
    TestLog log;
    ScopedEnvironment environment;
    environment.Set(L"ORVIA_TEST_ENGINE_HANDLE", destroyHandledByEngine);
    environment.Set(L"ORVIA_TEST_ENGINE_HANDLE_RESULT", L"42");
    HostWindow host(EngineProject::FromDataFolder(L"data"));
    ASSERT_TRUE(host.OpenWindow(L"ORVIA Aula Virtual", Point{10, 10}, Size{640, 480}));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(host.OwnWindow()) != 0; }));
    host.SetQuitWhenDestroyed(true);
    const HWND window = host.OwnWindow();
    SendMessageW(window, WM_CLOSE, 0, 0);

    EXPECT_EQ(log.Count("handled 2"), *destroyHandledByEngine != L'\0' ? 1 : 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(host.OwnWindow(), nullptr);
    // The stand-in notes whether the quit message was already queued when it
    // was destroyed.
    EXPECT_EQ(log.Count("view_controller_destroy quit_pending=0"), 1) << log.Text();
    MSG quit;
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
    // Fonts changing after that reach no engine.
    SendMessageW(window, WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(log.Count("reload_system_fonts"), 0);
  }
}

TEST(StandInEngine, SeesAQuitMessageThatIsAlreadyQueued) {
  // Guards the check above: the stand-in must be able to see a queued quit.
  TestLog log;
  HostWindow window(EngineProject::FromDataFolder(L"data"));
  ASSERT_TRUE(window.OpenWindow(L"probe", Point{10, 10}, Size{300, 200}));
  PostQuitMessage(0);
  DestroyWindow(window.OwnWindow());
  EXPECT_EQ(log.Count("view_controller_destroy quit_pending=1"), 1) << log.Text();
  MSG quit;
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}
