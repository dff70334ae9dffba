/*
 * Tests the host window, the hand-over between two starts, the renderer choice and the profile
 * folder. The window tests run HostWindow on a table of captureless lambdas, which write into one
 * FakeEngine through a global pointer that the fixture sets before each test and clears
 * afterwards. The process tests copy the built program to a temporary folder without its data
 * folder, so a start that runs by itself ends with exit code 1 and one that hands over ends with
 * 0. The device tests use a temporary folder in place of /dev and put the environment variables
 * back.
 */
#include "linux/host_window.h"
#include "linux/renderer_choice.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvia::host {
namespace {

// A stand-in engine that records what the window asks of it.
struct FakeEngine {
  // Makes view controller creation return null, at a point where the engine itself has already
  // been created.
  bool failView = false;
  // Calls in the order they came in; a command line is joined into one entry, so the tests can
  // compare plain strings.
  std::vector<std::string> events;
  std::vector<std::string> arguments;
  // Held until a test or the idle source fires it. Both take it out with std::exchange, so one
  // registration fires at most once.
  OrviaVoidCallback frame = nullptr;
  void* frameData = nullptr;
  // An owned reference, so the label stays valid even after the window has let go of it.
  GtkWidget* view = nullptr;
  // Each name has its own heap allocation, because its address is handed out as the registrar and
  // must not move when the vector grows.
  std::vector<std::unique_ptr<std::string>> registrars;
  // Lets the first frame arrive by itself, for RunHost, where the test has no chance to fire it by
  // hand.
  bool frameOnRedraw = false;
};
// The table holds plain function pointers, which cannot capture, so the lambdas find the current
// test's engine here. It must be set before a window is opened.
FakeEngine* fake = nullptr;

// Non-null marker values: the fake engine only hands them out and never dereferences them. Null is
// kept for the failed controller.
auto* const kEngine = reinterpret_cast<OrviaEngineRef>(0x1);
auto* const kController = reinterpret_cast<OrviaViewControllerRef>(0x2);
auto* const kView = reinterpret_cast<OrviaViewRef>(0x3);

// The entries are positional and must follow the field order of EngineApi. The table lives at
// namespace scope because HostWindow keeps a reference to it, not a copy.
const EngineApi kFakeApi{
    [](const OrviaEngineProperties* p) -> OrviaEngineRef {
      fake->events.push_back("create engine " + std::string(p->app_module_path));
      // Copied into strings, as the argument pointers belong to the caller and need not outlive
      // this call.
      for (int i = 0; i < p->entrypoint_argc; ++i) fake->arguments.emplace_back(p->entrypoint_argv[i]);
      return kEngine;
    },
    [](int, int, OrviaEngineRef) -> OrviaViewControllerRef {
      if (fake->failView) return nullptr;
      // A new widget has a floating reference, which the window would otherwise take over as the
      // only one; sinking it here gives the fake engine its own.
      fake->view = GTK_WIDGET(g_object_ref_sink(gtk_label_new("engine view")));
      return kController;
    },
    [](OrviaViewControllerRef) {
      fake->events.push_back("destroy");
      // Also sets the pointer to null, so that TearDown does not release the same reference again.
      g_clear_object(&fake->view);
    },
    [](OrviaViewControllerRef) { return kEngine; },
    [](OrviaViewControllerRef) { return kView; },
    [](OrviaViewRef) -> OrviaNativeWindow { return fake->view; },
    [](OrviaEngineRef, const char* name) {
      fake->registrars.push_back(std::make_unique<std::string>(name));
      return reinterpret_cast<OrviaPluginRegistrarRef>(fake->registrars.back().get());
    },
    [](OrviaEngineRef, OrviaVoidCallback cb, void* data) {
      fake->events.push_back("frame callback");
      fake->frame = cb;
      fake->frameData = data;
    },
    [](OrviaViewControllerRef) {
      fake->events.push_back("redraw");
      if (fake->frameOnRedraw) {
        // The frame comes from the main loop, after the redraw call has returned, and not from
        // within it.
        g_idle_add(
            [](gpointer) -> gboolean {
              // The slot is emptied before the call, so a callback registered during the call
              // would be kept.
              auto cb = std::exchange(fake->frame, nullptr);
              if (cb) cb(fake->frameData);
              return G_SOURCE_REMOVE;
            },
            nullptr);
      }
    },
    [](OrviaEngineRef) { fake->events.push_back("reload fonts"); },
    [](OrviaEngineRef, int argc, const char** argv) {
      std::string line = "command line";
      for (int i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
      fake->events.push_back(line);
    },
};

void recordRegistration(OrviaPluginRegistrarRef registrar) {
  // The registrar is really the string pointer made by the table's getPluginRegistrar entry; the
  // cast only undoes that one.
  fake->events.push_back("register " + *reinterpret_cast<std::string*>(registrar));
}

std::vector<NativePlugin> plugins() {
  return {{"PushCorePlugin", recordRegistration},
          {"InAppBrowserPlugin", recordRegistration},
          {"PermissionsPlugin", recordRegistration},
          {"SharePlugin", recordRegistration},
          {"UrlLauncherPlugin", recordRegistration}};
}

class HostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = &engine; }
  void TearDown() override {
    // A window local to the test body is destroyed before TearDown, while the fake pointer is
    // still set. This releases the view only if no destroy call has done so.
    g_clear_object(&engine.view);
    fake = nullptr;
  }
  FakeEngine engine;
};

TEST_F(HostWindowTest, OpensHiddenRegistersPluginsInOrderAndRevealsAtTheFirstFrameOnce) {
  HostWindow window(EngineProject::fromDataFolder("data"), kFakeApi, plugins());
  ASSERT_TRUE(window.OpenWindow("ORVIA Aula Virtual", 10, 10, 1280, 800));
  // The order is what counts: the plug-ins are registered before a frame can come, and the frame
  // callback is set before the redraw that may bring the frame.
  const std::vector<std::string> expected{"create engine data/app.so",
                                          "register PushCorePlugin",
                                          "register InAppBrowserPlugin",
                                          "register PermissionsPlugin",
                                          "register SharePlugin",
                                          "register UrlLauncherPlugin",
                                          "frame callback",
                                          "redraw"};
  EXPECT_EQ(engine.events, expected);
  EXPECT_STREQ(gtk_window_get_title(window.window()), "ORVIA Aula Virtual");
  int w = 0, h = 0;
  gtk_window_get_default_size(window.window(), &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 800);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
  EXPECT_EQ(gtk_window_get_child(window.window()), engine.view);

  ASSERT_NE(engine.frame, nullptr);
  // Plays the engine's part: takes the callback out of the slot, then calls it with the data it
  // was registered with.
  std::exchange(engine.frame, nullptr)(engine.frameData);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
  EXPECT_EQ(window.revealCount(), 1);
}

TEST_F(HostWindowTest, ViewControllerFailureShowsNoWindowAndRegistersNothing) {
  engine.failView = true;
  HostWindow window(EngineProject::fromDataFolder("data"), kFakeApi, plugins());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(window.OpenWindow("ORVIA Aula Virtual", 10, 10, 1280, 800));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Searched for and not compared as a whole, since other libraries may write to stderr too.
  EXPECT_NE(err.find("Failed to create view controller.\n"), std::string::npos) << err;
  // The single entry also shows that no destroy call is made for a controller that never existed.
  EXPECT_EQ(engine.events, std::vector<std::string>{"create engine data/app.so"});
  EXPECT_EQ(window.window(), nullptr);
  EXPECT_EQ(window.revealCount(), 0);
}

TEST_F(HostWindowTest, FontChangesReloadTheEngineFonts) {
  HostWindow window(EngineProject::fromDataFolder("data"), kFakeApi, plugins());
  ASSERT_TRUE(window.OpenWindow("ORVIA Aula Virtual", 10, 10, 1280, 800));
  // Setting the property emits its notify signal before g_object_set returns, so the reload is
  // already recorded on the next line.
  g_object_set(gtk_settings_get_default(), "gtk-fontconfig-timestamp", 12345u, nullptr);
  EXPECT_EQ(engine.events.back(), "reload fonts");
}

TEST_F(HostWindowTest, RunHostPassesArgumentsAndExitsZeroAfterTheEngineIsGone) {
  // RunHost owns the loop and returns only after the window has closed, so both the frame and the
  // closing must come from sources in that loop.
  engine.frameOnRedraw = true;
  // Close the window once it is shown, as a user would.
  const guint closer = g_timeout_add(
      50,
      [](gpointer) -> gboolean {
        GListModel* toplevels = gtk_window_get_toplevels();
        // The window is in this list while still hidden, so the timer tries again every 50 ms
        // until one is visible. The list model returns a new reference for each item, hence the
        // unref on both paths.
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
          auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
          if (gtk_widget_get_visible(GTK_WIDGET(w))) {
            fake->events.push_back("user closes");
            gtk_window_close(w);
            g_object_unref(w);
            return G_SOURCE_REMOVE;
          }
          g_object_unref(w);
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  // Writable arrays, because argv is a char** and string literals are const.
  char arg0[] = "orvia_app", arg1[] = "a", arg2[] = "b c";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  const int code = RunHost(3, argv, kFakeApi, plugins(), "com.orviaaula.aulavirtual.hosttest");
  g_source_remove(closer);
  EXPECT_EQ(code, 0);
  // Three argv entries give two arguments: the program name is dropped, and "b c" stays one
  // argument despite its space.
  EXPECT_EQ(engine.arguments, (std::vector<std::string>{"a", "b c"}));
  // Guards the index below: with fewer than two events, size() - 2 would wrap around to a huge
  // unsigned value.
  ASSERT_GE(engine.events.size(), 2u);
  EXPECT_EQ(engine.events[engine.events.size() - 2], "user closes");
  EXPECT_EQ(engine.events.back(), "destroy");
}

TEST_F(HostWindowTest, LaterStartsComeToTheFrontAndReachTheEngine) {
  HostWindow window(EngineProject::fromDataFolder("data"), kFakeApi, plugins());
  ASSERT_TRUE(window.OpenWindow("ORVIA Aula Virtual", 10, 10, 1280, 800));
  window.BringToFront("");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window.window()))) << "before its first frame it stays hidden";
  window.HandleCommandLine({"https://plat.test/a.php", "b c"});
  window.HandleCommandLine({});
  // Still the entry of the first call, so the empty argument list added no event after it.
  EXPECT_EQ(engine.events.back(), "command line https://plat.test/a.php b c") << "nothing to hand over: no call";

  std::exchange(engine.frame, nullptr)(engine.frameData);
  // Hidden again by hand, so that only BringToFront can be the reason it is visible below.
  gtk_widget_set_visible(GTK_WIDGET(window.window()), FALSE);
  window.BringToFront("ORVIA_TEST_TIME12345");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
}

// The built program and its libraries, without the data folder, in a folder
// of their own.
std::filesystem::path copyOfTheProgram(const std::string& name) {
  // The process id keeps test runs at the same time apart; remove_all clears what an earlier run
  // with the same id may have left.
  const auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& entry : std::filesystem::directory_iterator(ORVIA_BUILD_DIR)) {
    const auto file = entry.path().filename().string();
    // The iterator does not descend into folders and this filter lets only the program and its own
    // libraries through, so the data folder is left out.
    if (file == "orvia_app" || (file.starts_with("liborvia_") && file.ends_with(".so")))
      std::filesystem::copy_file(entry.path(), dir / file);
  }
  return dir;
}

// The status is the raw wait status, to be read with WIFEXITED and WEXITSTATUS. The initial -1 has
// its low seven bits set, so WIFEXITED is false for a program that was never started or never
// ended.
struct Finished {
  int status = -1;
  std::string err;
};

// Runs a program while this process's loop goes on, as a running client's
// would, so it can answer what the program asks of it over the bus.
Finished runBesideTheLoop(const std::filesystem::path& dir, std::vector<std::string> args,
                          std::vector<std::string> env) {
  // The pointers lead into the strings of args, which must not change until the spawn call is
  // done; the list ends with a null.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A copy of the environment, so the changes reach the child alone.
  gchar** envp = g_get_environ();
  for (const auto& e : env) {
    // Split at the first "=" only: "DBUS_SESSION_BUS_ADDRESS=unix:path=/x" gives the value
    // "unix:path=/x". The array may be reallocated by each call, so its result replaces envp.
    const auto eq = e.find('=');
    envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
  }
  GPid pid = 0;
  int errFd = -1;
  GError* error = nullptr;
  Finished result;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would collect the child itself and the watch below
  // could not get its status. Only stderr is piped.
  const bool spawned = g_spawn_async_with_pipes(dir.c_str(), argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                                nullptr, &pid, nullptr, nullptr, &errFd, &error);
  g_strfreev(envp);
  if (!spawned) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return result;
  }
  bool done = false;
  using Watch = std::pair<Finished*, bool*>;
  // The pair points into this stack frame. Its delete function runs when the source goes away,
  // whether the child has ended or the source is removed after the time limit.
  const guint watch = g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      [](GPid p, gint status, gpointer data) noexcept {
        auto* r = static_cast<Watch*>(data);
        r->first->status = status;
        *r->second = true;
        g_spawn_close_pid(p);
      },
      new Watch(&result, &done), [](gpointer data) { delete static_cast<Watch*>(data); });
  // Monotonic time counts microseconds, so this is 20 seconds ahead, unaffected by changes to the
  // system clock.
  const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(done) << "the program did not end";
  // A program that never ended must not report into this frame later.
  if (!done) g_source_remove(watch);
  char buffer[4096];
  // Reads on until end of file (0) or an error (negative).
  for (ssize_t n; (n = ::read(errFd, buffer, sizeof buffer)) > 0;) result.err.append(buffer, static_cast<size_t>(n));
  ::close(errFd);
  return result;
}

TEST(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheRunningOneAndEndsWithZero) {
  SingleInstance running;
  // With another owner of the name, the started program would hand over to that one and the test
  // would wait for nothing.
  ASSERT_FALSE(running.isRemote()) << "another client runs on this test's session bus";
  std::vector<SingleInstance::LaterStart> starts;
  running.onLaterStart([&](const SingleInstance::LaterStart& s) { starts.push_back(s); });

  // Without its data folder: a start that ran itself would end with exit code 1.
  const auto dir = copyOfTheProgram("orvia-later");
  const Finished later =
      runBesideTheLoop(dir, {(dir / "orvia_app").string(), "https://plat.test/a.php", "b c"},
                       {"DESKTOP_STARTUP_ID=orvia-test_TIME42", "XDG_DATA_HOME=" + (dir / "xdg").string()});
  ASSERT_TRUE(WIFEXITED(later.status)) << later.err;
  // Zero can only come from the hand-over here, as a run of its own would fail in this folder.
  EXPECT_EQ(WEXITSTATUS(later.status), 0) << later.err;
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"https://plat.test/a.php", "b c"}));
  // The token is the value of DESKTOP_STARTUP_ID in the later start's environment, not one of its
  // arguments.
  EXPECT_EQ(starts[0].activationToken, "orvia-test_TIME42");
  EXPECT_FALSE(std::filesystem::exists(dir / "xdg" / "ORVIA")) << "a later start leaves the profile alone";
  std::filesystem::remove_all(dir);
}

TEST(SingleInstanceTest, WithoutASessionBusAStartRunsOnItsOwn) {
  // An instance does run on the real bus, so a start that still reached it would hand over and set
  // the flag below.
  SingleInstance running;
  ASSERT_FALSE(running.isRemote());
  bool handedOver = false;
  running.onLaterStart([&](const SingleInstance::LaterStart&) { handedOver = true; });
  // No data folder: a start that runs itself ends with its own failure.
  const auto dir = copyOfTheProgram("orvia-nobus");
  // The bus address that leads nowhere is set for the child only; this process keeps its own
  // connection.
  const Finished alone = runBesideTheLoop(dir, {(dir / "orvia_app").string()},
                                          {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvia-bus"});
  ASSERT_TRUE(WIFEXITED(alone.status)) << alone.err;
  EXPECT_EQ(WEXITSTATUS(alone.status), 1);
  EXPECT_NE(alone.err.find("Failed to create view controller.\n"), std::string::npos) << alone.err;
  EXPECT_FALSE(handedOver);
  std::filesystem::remove_all(dir);
}

TEST(RendererChoiceTest, SoftwareRasterisersAreRecognised) {
  // The AMD name contains "LLVM" as well, so the match has to be on the rasteriser's name and not
  // on the compiler's. A null name counts as hardware.
  const std::pair<const char*, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {nullptr, false},
  };
  for (const auto& [name, software] : cases) EXPECT_EQ(IsSoftwareGlRenderer(name), software) << (name ? name : "null");
}

TEST(RendererChoiceTest, AChoiceOfTheUserIsKept) {
  // A value that is already set ends the function before it touches GL, so the result does not
  // depend on the machine's driver.
  g_setenv("GSK_RENDERER", "gl", TRUE);
  EXPECT_FALSE(PreferCpuRendererOnSoftwareGl());
  EXPECT_STREQ(g_getenv("GSK_RENDERER"), "gl");
  g_unsetenv("GSK_RENDERER");
}

TEST(RendererChoiceTest, EglIsAskedForOnlyWhereGtkWouldTryEglAndThenGlx) {
  struct Case {
    const char* gdkDebug;
    unsigned major, minor;
    // No value means that GDK_DEBUG is to be left alone.
    std::optional<std::string> expected;
  };
  // "nograbs:GL_GLX" is split at the colon, and its second key matches gl-glx because case and "_"
  // do not matter. Minor version 4 lies below the accepted range, and 16 is the first one above
  // it.
  const Case cases[] = {
      {nullptr, 4, 8, "gl-egl"},
      {"", 4, 8, "gl-egl"},
      {"nograbs", 4, 8, "nograbs,gl-egl"},
      // A backend the user named, or GL turned off, is theirs to keep.
      {"gl-disable", 4, 8, std::nullopt},
      {"nograbs:GL_GLX", 4, 8, std::nullopt},
      {"misc gl-egl", 4, 8, std::nullopt},
      {"all", 4, 8, std::nullopt},
      // Versions without that order, or without the flag.
      {nullptr, 4, 4, std::nullopt},
      {nullptr, 4, 16, std::nullopt},
      {nullptr, 5, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GdkDebugForCpuDrawing(c.gdkDebug, c.major, c.minor), c.expected)
        << (c.gdkDebug ? c.gdkDebug : "unset") << " on 4." << c.minor;
  EXPECT_TRUE(IsCpuRenderer("cairo"));
  EXPECT_TRUE(IsCpuRenderer("Cairo"));
  EXPECT_FALSE(IsCpuRenderer("gl"));
  EXPECT_FALSE(IsCpuRenderer(nullptr));
}

// A folder standing in for /dev.
class RendererChoiceDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_ = std::filesystem::temp_directory_path() / ("orvia-dev-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dev_);
    std::filesystem::create_directories(dev_);
    // The tests need both variables unset at the start. The value is copied before g_unsetenv,
    // which may invalidate the pointer from g_getenv.
    for (const char* name : {"GSK_RENDERER", "GDK_DEBUG"}) {
      if (const char* value = g_getenv(name)) saved_.emplace_back(name, value);
      g_unsetenv(name);
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(dev_);
    // Unset first, so that a variable the test introduced does not stay behind; then those that
    // had a value get it back.
    g_unsetenv("GSK_RENDERER");
    g_unsetenv("GDK_DEBUG");
    for (const auto& [name, value] : saved_) g_setenv(name.c_str(), value.c_str(), TRUE);
  }
  // Other GTK versions set up their GL without the detour, and are left as they are.
  static bool gtkTriesEglThenGlx() {
    // The same range as in GdkDebugForCpuDrawing, 4.6 to 4.15; outside it no flag is added and the
    // tests that expect one are skipped.
    return gtk_get_major_version() == 4 && gtk_get_minor_version() >= 6 && gtk_get_minor_version() < 16;
  }
  void add(const std::string& device) {
    const auto path = dev_ / device;
    std::filesystem::create_directories(path.parent_path());
    // An empty file is enough, since only names and existence are looked at.
    std::ofstream{path};
  }
  std::filesystem::path dev_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(RendererChoiceDevicesTest, OnlyARenderNodeOrAnNvidiaDeviceCountsAsAGpu) {
  EXPECT_TRUE(HasNoGpuDevice(dev_));
  add("dri/card0");  // a display without a renderer (a virtual machine's)
  EXPECT_TRUE(HasNoGpuDevice(dev_));
  add("dri/renderD128");
  EXPECT_FALSE(HasNoGpuDevice(dev_));
  // The render node has to go, or it would decide the result before nvidiactl is the only device
  // left.
  std::filesystem::remove_all(dev_ / "dri");
  add("nvidiactl");
  EXPECT_FALSE(HasNoGpuDevice(dev_));
  EXPECT_TRUE(HasNoGpuDevice(dev_ / "missing"));
}

TEST_F(RendererChoiceDevicesTest, WithoutAGpuGtkDrawsOnTheCpuOverEglAndTheUsersFlagsComeBack) {
  if (!gtkTriesEglThenGlx()) GTEST_SKIP() << "GTK " << gtk_get_minor_version();
  g_setenv("GDK_DEBUG", "nograbs", TRUE);
  // The returned object remembers "nograbs", the value to be put back once GTK has read the longer
  // one.
  const GlBeforeGtk gl = GlBeforeGtk::choose(dev_);
  EXPECT_STREQ(g_getenv("GSK_RENDERER"), "cairo");
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "nograbs,gl-egl");
  gl.restoreAfterGtkInit();
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "nograbs");
  EXPECT_STREQ(g_getenv("GSK_RENDERER"), "cairo");  // GTK reads it at every window
}

TEST_F(RendererChoiceDevicesTest, AGpuOrTheUsersRendererLeavesGtkAsItIs) {
  add("dri/renderD128");
  GlBeforeGtk::choose(dev_).restoreAfterGtkInit();
  EXPECT_EQ(g_getenv("GSK_RENDERER"), nullptr);  // the probe after gtk_init decides
  EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr);

  // Now there is no GPU, and only the user's own renderer keeps the CPU choice from being made.
  std::filesystem::remove_all(dev_ / "dri");
  g_setenv("GSK_RENDERER", "gl", TRUE);
  const GlBeforeGtk gl = GlBeforeGtk::choose(dev_);
  EXPECT_STREQ(g_getenv("GSK_RENDERER"), "gl");
  EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr);
  gl.restoreAfterGtkInit();
  EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr);
}

TEST_F(RendererChoiceDevicesTest, TheUsersCpuRendererOnAGpuMachineAlsoGetsEgl) {
  if (!gtkTriesEglThenGlx()) GTEST_SKIP() << "GTK " << gtk_get_minor_version();
  add("dri/renderD128");
  // The render node rules out the automatic choice, so the EGL flag follows from the user's cairo
  // alone.
  g_setenv("GSK_RENDERER", "cairo", TRUE);
  const GlBeforeGtk gl = GlBeforeGtk::choose(dev_);
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "gl-egl");
  gl.restoreAfterGtkInit();
  // The variable was unset before, so it is removed again and not left as an empty string.
  EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr);
}

TEST(ProfileFolderTest, CreatesFolderWithParentAndPointsTheBrowserAtIt) {
  const auto base = std::filesystem::temp_directory_path() / ("orvia-profile-" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  for (int run = 0; run < 2; ++run) {  // a second start finds them in place
    const std::string profile = PrepareProfileFolder(base.string());
    EXPECT_EQ(profile, (base / "ORVIA" / "WebView").string());
    EXPECT_TRUE(std::filesystem::is_directory(base / "ORVIA" / "WebView"));
    EXPECT_STREQ(g_getenv(kProfileFolderVariable), profile.c_str());
  }
  std::filesystem::remove_all(base);
}

TEST(ProfileFolderTest, UnwritableDataFolderIsIgnored) {
  // Folders cannot be created under /proc, even by root, yet the path is returned and exported all
  // the same.
  EXPECT_EQ(PrepareProfileFolder("/proc/orvia-nowhere"), "/proc/orvia-nowhere/ORVIA/WebView");
  EXPECT_STREQ(g_getenv(kProfileFolderVariable), "/proc/orvia-nowhere/ORVIA/WebView");
}

TEST(HostProcessTest, MissingAppModuleEndsWithExitOneAndTheMessage) {
  // A copy of the program and its libraries without the data folder.
  const auto dir = copyOfTheProgram("orvia-nodata");
  const std::string program = (dir / "orvia_app").string();
  // g_spawn_sync takes non-const strings but does not write to them.
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  char* out = nullptr;
  char* err = nullptr;
  int status = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(dir.c_str(), argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error));
  // Copied before g_free releases the buffer that g_spawn_sync allocated.
  const std::string stderrText = err;
  g_free(out);
  g_free(err);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(stderrText.find("Failed to create view controller.\n"), std::string::npos) << stderrText;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvia::host

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Ends the process if no display can be opened, so even the tests without a window need one.
  gtk_init();
  return RUN_ALL_TESTS();
}
