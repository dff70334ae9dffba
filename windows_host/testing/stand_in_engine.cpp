// Stand-in for the UI engine's library, for the host's tests only. It keeps
// the contract of the embedding API with a plain child window that "renders"
// frames with GDI, and records what the host asks of it in the test log.
//
// Environment knobs, read at each call so a test can change them between
// windows:
//   ORVIA_TEST_LOG                  file that receives one line per event
//   ORVIA_TEST_ENGINE_FAIL_VIEW=1   view controller creation fails
//   ORVIA_TEST_ENGINE_HANDLE=<msg>  that top-level message is reported handled
//   ORVIA_TEST_ENGINE_HANDLE_RESULT=<n>  ... with this result
#define ORVIA_ENGINE_IMPLEMENTATION
#include <orvia_engine/engine.h>
#include <shellscalingapi.h>
#include <windows.h>

#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "testing/com_apartment_probe.h"
#include "testing/test_log.h"

using testing_support::AppendTestLog;
using testing_support::EnvironmentValue;
using testing_support::Utf8;

// The name is stored here because OrviaPluginRegistrarGetName hands out a pointer into it, which
// stays valid as long as the registrar does.
struct OrviaPluginRegistrarState {
  std::string name;
};

// Owns the registrars, so a registrar pointer given to a plug-in is valid until the engine is
// deleted.
struct OrviaEngineState {
  std::map<std::string, std::unique_ptr<OrviaPluginRegistrarState>> registrars;
  // At most one callback waits here, and null means none. Setting another replaces it together
  // with its data pointer.
  OrviaVoidCallback nextFrame = nullptr;
  void* nextFrameData = nullptr;
};

// Holds plain handles with no destructor of its own; OrviaViewControllerDestroy releases the
// window and the bitmap.
struct OrviaViewState {
  HWND window = nullptr;
  HBITMAP frame = nullptr;
  int frameCount = 0;
};

// Owns the engine and contains the view. The engine and view references returned by the getters
// point into this object and end with it.
struct OrviaViewControllerState {
  std::unique_ptr<OrviaEngineState> engine;
  OrviaViewState view;
};

namespace {

constexpr wchar_t kViewClassName[] = L"OrviaStandInEngineView";
constexpr UINT kProduceFrameMessage = WM_APP + 1;

std::string Utf8OrEmpty(const wchar_t* text) { return text != nullptr ? Utf8(text) : std::string(); }

// Base 0 lets a test write decimal or hexadecimal: "16" and "0x10" both give 16. An unset or empty
// variable gives the fallback, while text that is no number gives 0.
int EnvironmentNumber(const wchar_t* name, int fallback) {
  const std::wstring value = EnvironmentValue(name);
  return value.empty() ? fallback : static_cast<int>(std::wcstol(value.c_str(), nullptr, 0));
}

// Renders into an off-screen bitmap, as a real engine renders whether or not
// the window is visible, then announces the frame.
void ProduceFrame(OrviaViewControllerState* controller) {
  OrviaViewState& view = controller->view;
  RECT area{};
  GetClientRect(view.window, &area);
  // A client area of zero size still gets a 1x1 bitmap, so there is a frame to produce and
  // announce.
  const int width = area.right > 0 ? area.right : 1;
  const int height = area.bottom > 0 ? area.bottom : 1;
  const HDC screen = GetDC(view.window);
  const HDC memory = CreateCompatibleDC(screen);
  if (view.frame != nullptr) {
    DeleteObject(view.frame);
  }
  // Made from the window's DC because a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with that would lose the colours.
  view.frame = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(memory, view.frame);
  const HBRUSH background = CreateSolidBrush(RGB(21, 101, 192));
  FillRect(memory, &area, background);
  DeleteObject(background);
  ++view.frameCount;
  const std::wstring caption = L"frame " + std::to_wstring(view.frameCount);
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, RGB(255, 255, 255));
  TextOutW(memory, 8, 8, caption.c_str(), static_cast<int>(caption.size()));
  // The bitmap has to leave the memory DC before that DC goes away. WM_PAINT later selects it into
  // another DC, and a bitmap can be selected into only one at a time.
  SelectObject(memory, previous);
  DeleteDC(memory);
  ReleaseDC(view.window, screen);
  InvalidateRect(view.window, nullptr, FALSE);
  AppendTestLog("frame " + std::to_string(view.frameCount));

  OrviaEngineState& engine = *controller->engine;
  if (engine.nextFrame != nullptr) {
    // The callback fires once per registration. Both fields are cleared before the call, so a
    // callback that registers a successor keeps it for the next frame instead of having it wiped
    // on return.
    const OrviaVoidCallback callback = std::exchange(engine.nextFrame, nullptr);
    void* data = std::exchange(engine.nextFrameData, nullptr);
    AppendTestLog("next_frame_callback");
    callback(data);
  }
}

LRESULT HandleViewMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null while CreateWindowExW is still running, since the pointer is stored only afterwards, and
  // null again once destruction has begun. Messages in those phases therefore neither draw nor log
  // a resize.
  auto* controller = reinterpret_cast<OrviaViewControllerState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kProduceFrameMessage:
      if (controller != nullptr) {
        ProduceFrame(controller);
      }
      return 0;
    case WM_SIZE:
      // A resize gives a new frame, as with a real engine.
      if (controller != nullptr) {
        // Posted rather than drawn here, so the resize line is logged before the frame line that
        // results from it.
        PostMessageW(window, kProduceFrameMessage, 0, 0);
        AppendTestLog("view_resized " + std::to_string(LOWORD(lparam)) + "x" + std::to_string(HIWORD(lparam)));
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint run even when there is no frame to copy, because they validate the
      // update region; without them Windows would keep sending WM_PAINT.
      const HDC target = BeginPaint(window, &paint);
      if (controller != nullptr && controller->view.frame != nullptr) {
        const HDC memory = CreateCompatibleDC(target);
        const HGDIOBJ previous = SelectObject(memory, controller->view.frame);
        RECT area{};
        GetClientRect(window, &area);
        BitBlt(target, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, previous);
        DeleteDC(memory);
      }
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Building log strings can throw, and a C++ exception must not travel through the system code that
// calls a window procedure. A message that fails this way gets the default handling.
LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  try {
    return HandleViewMessage(window, message, wparam, lparam);
  } catch (...) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
}

// The class stays registered after a view is gone, so a later view in the same process finds it
// here and skips the registration.
void EnsureViewClass() {
  WNDCLASSW existing{};
  const HINSTANCE module = GetModuleHandleW(L"orvia_engine.dll");
  if (GetClassInfoW(module, kViewClassName, &existing)) {
    return;
  }
  WNDCLASSW viewClass{};
  viewClass.lpszClassName = kViewClassName;
  viewClass.lpfnWndProc = ViewProcedure;
  viewClass.hInstance = module;
  viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&viewClass);
}

}  // namespace

extern "C" {

// Logs the properties as one line that tests compare whole, so its wording and spacing matter.
// Null paths and a null entrypoint appear as empty text: without arguments the line ends in
// "entrypoint= argc=0 options=0,0 argv=null".
OrviaEngineRef OrviaEngineCreate(const OrviaEngineProperties* properties) {
  std::string line =
      "engine_create assets=" + Utf8OrEmpty(properties->assets_path) +
      " icu=" + Utf8OrEmpty(properties->icu_data_path) + " module=" + Utf8OrEmpty(properties->app_module_path) +
      " entrypoint=" + (properties->entrypoint != nullptr ? properties->entrypoint : "") +
      " argc=" + std::to_string(properties->entrypoint_argc) + " options=" + std::to_string(properties->option_a) +
      "," + std::to_string(properties->option_b) + " argv=" + (properties->entrypoint_argv != nullptr ? "set" : "null");
  AppendTestLog(line);
  for (int index = 0; index < properties->entrypoint_argc; ++index) {
    AppendTestLog(std::string("engine_arg ") + properties->entrypoint_argv[index]);
  }
  // Records the value at the moment of creation, which shows whether the host set the variable
  // before it created the engine.
  AppendTestLog("engine_env WEBVIEW2_USER_DATA_FOLDER=" + Utf8(EnvironmentValue(L"WEBVIEW2_USER_DATA_FOLDER")));
  return new OrviaEngineState();
}

// Only for an engine that was never passed to OrviaViewControllerCreate, which takes ownership;
// after that the controller deletes it.
bool OrviaEngineDestroy(OrviaEngineRef engine) {
  delete engine;
  return true;
}

OrviaViewControllerRef OrviaViewControllerCreate(int width, int height, OrviaEngineRef engine) {
  // Ownership passes on entry, so both failure returns below delete the engine too and the caller
  // must not use it again.
  std::unique_ptr<OrviaEngineState> owned(engine);
  if (EnvironmentValue(L"ORVIA_TEST_ENGINE_FAIL_VIEW") == L"1") {
    AppendTestLog("view_controller_create_failed");
    return nullptr;
  }
  EnsureViewClass();
  auto controller = std::make_unique<OrviaViewControllerState>();
  controller->engine = std::move(owned);
  controller->view.window = CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                            HWND_MESSAGE, nullptr, GetModuleHandleW(L"orvia_engine.dll"), nullptr);
  if (controller->view.window == nullptr) {
    AppendTestLog("view_controller_create_failed window");
    return nullptr;
  }
  // From here on the window procedure can reach the controller. The pointer stays correct after
  // release() because the object itself does not move.
  SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller.get()));
  AppendTestLog("view_controller_create " + std::to_string(width) + "x" + std::to_string(height));
  // A real engine has usually drawn once before anyone asks.
  ProduceFrame(controller.get());
  return controller.release();
}

void OrviaViewControllerDestroy(OrviaViewControllerRef controller) {
  MSG quit;
  // PM_NOREMOVE leaves a waiting quit message in the queue, so looking for it does not change how
  // the host's loop ends.
  const bool quitPending = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
  AppendTestLog(std::string("view_controller_destroy quit_pending=") + (quitPending ? "1" : "0"));
  // The browser views that a real engine's plug-ins hold need COM to shut down.
  AppendTestLog("view_controller_destroy com=" + testing_support::ThreadComApartment());
  // Cleared before DestroyWindow, so that messages sent during destruction do not reach the
  // controller that is about to be deleted.
  SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, 0);
  DestroyWindow(controller->view.window);
  if (controller->view.frame != nullptr) {
    DeleteObject(controller->view.frame);
  }
  delete controller;
}

OrviaEngineRef OrviaViewControllerGetEngine(OrviaViewControllerRef controller) { return controller->engine.get(); }

OrviaViewRef OrviaViewControllerGetView(OrviaViewControllerRef controller) { return &controller->view; }

// Only posts the request. The frame, and with it a waiting callback, comes when this thread next
// dispatches messages.
void OrviaViewControllerForceRedraw(OrviaViewControllerRef controller) {
  AppendTestLog("force_redraw");
  PostMessageW(controller->view.window, kProduceFrameMessage, 0, 0);
}

OrviaNativeWindow OrviaViewGetNativeWindow(OrviaViewRef view) { return view->window; }

OrviaPluginRegistrarRef OrviaEngineGetPluginRegistrar(OrviaEngineRef engine, const char* name) {
  AppendTestLog(std::string("get_registrar ") + name);
  // The same name gives the same registrar on every call; operator[] inserts an empty entry for a
  // new name, which is filled below.
  auto& registrar = engine->registrars[name];
  if (!registrar) {
    registrar = std::make_unique<OrviaPluginRegistrarState>();
    registrar->name = name;
  }
  return registrar.get();
}

void OrviaEngineSetNextFrameCallback(OrviaEngineRef engine, OrviaVoidCallback callback, void* user_data) {
  AppendTestLog("set_next_frame_callback");
  engine->nextFrame = callback;
  engine->nextFrameData = user_data;
}

void OrviaEngineReloadSystemFonts(OrviaEngineRef /*engine*/) { AppendTestLog("reload_system_fonts"); }

void OrviaEngineResyncOutputStreams(void) { AppendTestLog("resync_output_streams"); }

bool OrviaViewControllerHandleTopLevelWindowProc(OrviaViewControllerRef /*controller*/, HWND /*window*/, UINT message,
                                                 WPARAM wparam, LPARAM /*lparam*/, LRESULT* result) {
  // WM_SHOWWINDOW carries a nonzero wparam when the window is being shown, so hiding it logs
  // nothing.
  if (message == WM_SHOWWINDOW && wparam != 0) {
    AppendTestLog("top_level_shown");
  }
  // With the variable unset the fallback of -1 matches no message. With "0x10", message 16
  // (WM_CLOSE) is reported as handled; for other messages the result is left untouched.
  const int handled = EnvironmentNumber(L"ORVIA_TEST_ENGINE_HANDLE", -1);
  if (handled >= 0 && static_cast<UINT>(handled) == message) {
    *result = EnvironmentNumber(L"ORVIA_TEST_ENGINE_HANDLE_RESULT", 0);
    AppendTestLog("handled " + std::to_string(message));
    return true;
  }
  return false;
}

UINT OrviaDesktopGetDpiForMonitor(HMONITOR monitor) {
  UINT dpiX = 0;
  UINT dpiY = 0;
  // Falls back to 96, the DPI of 100 % scaling, so the caller does not get zero to scale by.
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0) {
    return 96;
  }
  return dpiX;
}

// Only the names are logged, for example "publish a:b" for registrar "a" and service "b". The
// service pointer is not kept and the destroy callback is not called.
void OrviaPluginRegistrarPublishService(OrviaPluginRegistrarRef registrar, const char* service_name, void* /*service*/,
                                        OrviaVoidCallback /*destroy*/) {
  AppendTestLog("publish " + registrar->name + ":" + service_name);
}

const char* OrviaPluginRegistrarGetName(OrviaPluginRegistrarRef registrar) { return registrar->name.c_str(); }

}  // extern "C"
