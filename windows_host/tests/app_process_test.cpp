// orvia_app.exe started as a process, against the stand-in engine and
// plug-ins that sit next to it.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

using test_support::ExecutableDirectory;
using test_support::ReadFileText;
using test_support::ScopedEnvironment;
using test_support::TestLog;

namespace {

constexpr wchar_t kMainWindowClass[] = L"VANTIX_RUNNER_WIN32_WINDOW";

// What one run left behind. The title and the frame are taken when the window is first found
// visible, and stay empty if that does not happen.
struct AppRun {
  DWORD exitCode = 0;
  bool timedOut = false;
  bool windowSeen = false;
  bool windowShown = false;
  std::wstring title;
  RECT frame{};
  std::string standardError;
};

// Carries the wanted process into the EnumWindows callback and the match back out, as the callback
// captures nothing.
struct WindowSearch {
  DWORD process;
  HWND found;
};

HWND FindMainWindow(DWORD process) {
  WindowSearch search{process, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<WindowSearch*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[128] = {};
        GetClassNameW(window, name, 128);
        // The class name alone could match a window of another running instance, so the owning
        // process is compared as well.
        if (owner == wanted->process && std::wstring(name) == kMainWindowClass) {
          wanted->found = window;
          // FALSE ends the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// How the test ends the program once its main window is visible.
enum class Ending {
  // As the user does.
  CloseWindow,
  // A quit message that does not come from the window's destruction: the
  // message loop ends while the window and the engine still exist.
  QuitMessage,
};

// Starts the program, ends it as soon as its main window is visible, and
// waits for the exit. Standard error goes to a file that is read back.
AppRun RunApp(const std::wstring& arguments, Ending ending = Ending::CloseWindow) {
  AppRun run;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps test programs that run at the same time from sharing one file, and
  // CREATE_ALWAYS empties a leftover with the same name.
  const std::wstring errorPath =
      std::wstring(temp) + L"orvia_app_stderr_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  // The child can use these handles only if they are inheritable and CreateProcessW is told to
  // inherit, so this TRUE and the one in that call belong together.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE errorFile = CreateFileW(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE nullOutput = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

  // The path is quoted because the directory may contain spaces. The arguments follow unquoted and
  // unescaped, so a caller writes them as they would appear on a command line.
  std::wstring commandLine = L"\"" + ExecutableDirectory() + L"\\orvia_app.exe\"";
  if (!arguments.empty()) {
    commandLine += L" " + arguments;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = nullOutput;
  startup.hStdError = errorFile;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The child has its own copies by now, so the parent's are not needed for the output to arrive.
  CloseHandle(errorFile);
  CloseHandle(nullOutput);
  if (!started) {
    ADD_FAILURE() << "could not start orvia_app.exe: " << GetLastError();
    return run;
  }

  bool endingSent = false;
  const ULONGLONG deadline = GetTickCount64() + 20000;
  // The wait doubles as the polling interval: every 10 ms without an exit, the window is looked up
  // again, until the 20 s deadline.
  while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    if (GetTickCount64() > deadline) {
      run.timedOut = true;
      TerminateProcess(process.hProcess, 99);
      // TerminateProcess returns before the process has ended, so this wait lets the exit code
      // read below be the final one.
      WaitForSingleObject(process.hProcess, 5000);
      break;
    }
    const HWND window = FindMainWindow(process.dwProcessId);
    if (window == nullptr) {
      continue;
    }
    run.windowSeen = true;
    if (IsWindowVisible(window)) {
      run.windowShown = true;
      // The window may stay visible for several polls after the request, so this keeps the ending
      // from being sent twice and the title and frame from being read again during shutdown.
      if (!endingSent) {
        wchar_t title[128] = {};
        GetWindowTextW(window, title, 128);
        run.title = title;
        GetWindowRect(window, &run.frame);
        if (ending == Ending::CloseWindow) {
          PostMessageW(window, WM_CLOSE, 0, 0);
        } else {
          // Goes to the queue of the process's first thread and not to the window, so no WM_CLOSE
          // or WM_DESTROY precedes the end of the loop.
          PostThreadMessageW(process.dwThreadId, WM_QUIT, 0, 0);
        }
        endingSent = true;
      }
    }
  }
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  run.standardError = ReadFileText(errorPath);
  // Text-mode streams end lines with CR LF.
  std::erase(run.standardError, '\r');
  DeleteFileW(errorPath.c_str());
  return run;
}

// Returns an empty string on failure, which the caller checks before building paths from it.
std::wstring LocalAppData() {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) {
    return {};
  }
  std::wstring copy(path);
  CoTaskMemFree(path);
  return copy;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so a missing path would
  // pass as a directory without the first comparison.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

TEST(OrviaApp, ShowsAtFirstFrameAndExitsZeroAfterTheEngineIsDown) {
  TestLog log;
  const AppRun run = RunApp(L"");
  ASSERT_FALSE(run.timedOut) << log.Text();
  EXPECT_TRUE(run.windowShown);
  EXPECT_EQ(run.exitCode, 0u) << run.standardError;
  EXPECT_TRUE(run.title == L"ORVIA Aula Virtual");
  // The default prefix reports 96 DPI: the logical placement unscaled.
  EXPECT_EQ(run.frame.left, 10);
  EXPECT_EQ(run.frame.top, 10);
  // GetWindowRect measures the whole window, so 1280 x 800 includes the title bar and borders.
  EXPECT_EQ(run.frame.right - run.frame.left, 1280);
  EXPECT_EQ(run.frame.bottom - run.frame.top, 800);
  EXPECT_EQ(log.Count("top_level_shown"), 1);
  EXPECT_LT(log.IndexOf("next_frame_callback"), log.IndexOf("top_level_shown"));
  // Zero means that the engine went down while no WM_QUIT was waiting, so before the quit message
  // that ends the loop was posted.
  EXPECT_EQ(log.Count("view_controller_destroy quit_pending=0"), 1) << log.Text();
  EXPECT_EQ(log.Count("view_controller_destroy com=sta"), 1);
  // The five plug-ins, Firebase core (the program's own entry) first.
  EXPECT_EQ(log.LinesStartingWith("publish "), test_support::kPluginRegistrations);
}

TEST(OrviaApp, ComOutlivesTheEngineWhenTheLoopEndsWithTheWindowOpen) {
  TestLog log;
  const AppRun run = RunApp(L"", Ending::QuitMessage);
  ASSERT_FALSE(run.timedOut) << log.Text();
  EXPECT_EQ(run.exitCode, 0u) << run.standardError;
  EXPECT_EQ(log.Count("view_controller_destroy com=sta"), 1) << log.Text();
}

TEST(OrviaApp, HandsRelativeDataPathsAndLaunchArgumentsToTheEngine) {
  struct Case {
    const wchar_t* arguments;
    std::string argc;
    std::vector<std::string> engineArguments;
  };
  const Case cases[] = {
      {L"a \"b c\"", "argc=2 options=0,0 argv=set", {"engine_arg a", "engine_arg b c"}},
      {L"", "argc=0 options=0,0 argv=null", {}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(test_support::Utf8(testCase.arguments));
    // A new log for each case, so that the count of one below does not include lines from the case
    // before.
    TestLog log;
    const AppRun run = RunApp(testCase.arguments);
    ASSERT_EQ(run.exitCode, 0u) << run.standardError;
    EXPECT_EQ(log.Count("engine_create assets=data\\vantix_assets icu=data\\icudtl.dat "
                        "module=data\\app.so entrypoint= " +
                        testCase.argc),
              1)
        << log.Text();
    EXPECT_EQ(log.LinesStartingWith("engine_arg "), testCase.engineArguments);
  }
}

TEST(OrviaApp, BrowserProfileFolderUnderLocalAppDataOnEveryStart) {
  const std::wstring local = LocalAppData();
  ASSERT_FALSE(local.empty());
  const std::wstring profile = local + L"\\ORVIA\\WebView2";
  // Within the Wine prefix's user profile.
  EXPECT_EQ(local.rfind(L"C:\\users\\", 0), 0u) << test_support::Utf8(local);

  // First start (folders made) and a later one (folders already there).
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    TestLog log;
    const AppRun run = RunApp(L"");
    ASSERT_EQ(run.exitCode, 0u);
    EXPECT_EQ(log.Count("engine_env WEBVIEW2_USER_DATA_FOLDER=" + test_support::Utf8(profile)), 1) << log.Text();
    EXPECT_TRUE(IsDirectory(local + L"\\ORVIA"));
    EXPECT_TRUE(IsDirectory(profile));
  }
}

TEST(OrviaApp, FailedViewControllerExitsOneWithoutAWindowShown) {
  TestLog log;
  ScopedEnvironment environment;
  // Reaches the program through the inherited environment and is undone at the end of the test, so
  // later tests get their view again.
  environment.Set(L"ORVIA_TEST_ENGINE_FAIL_VIEW", L"1");
  const AppRun run = RunApp(L"");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_FALSE(run.windowShown);
  EXPECT_NE(run.standardError.find("Failed to create view controller.\n"), std::string::npos) << run.standardError;
  // No registrar was requested, so the program gave up before it registered any plug-in.
  EXPECT_TRUE(log.LinesStartingWith("get_registrar").empty()) << log.Text();
}
