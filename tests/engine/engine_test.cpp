// The GTK engine with a real (test) app module: loading, plug-in services,
// the first frame, lifecycle states and shutdown.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvia_engine/engine.h"

namespace {

// Runs the GTK main loop until the condition holds, and returns false on timeout. The clock counts
// microseconds, so 5000 ms becomes 5,000,000. Iterations don't block, which lets the deadline pass
// even when no event arrives. With a condition that is never true, it simply runs the loop for the
// given time.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const gint64 end = g_get_monotonic_time() + timeoutMs * 1000LL;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// A file that doesn't exist yet gives no lines, so tests can poll the log before the module has
// written to it.
std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines: "command line" does not match "command line [b c]".
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The test module writes what it experiences to a log file, and the tests judge the engine by
// those lines and their order. Tests destroy the controller themselves, since TearDown only
// removes the log.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the name, so the file is removed before each.
    log_ = (std::filesystem::temp_directory_path() / ("orvia-engine-" + std::to_string(::getpid()))).string();
    std::filesystem::remove(log_);
  }
  void TearDown() override { std::filesystem::remove(log_); }

  // Creates the engine and its view in a window, as a host does.
  void open(const char* module = ORVIA_TEST_APP_MODULE) {
    // The first argument tells the module where to log. "b c" contains a space to show that it
    // arrives as one argument.
    const char* argv[] = {log_.c_str(), "a", "b c"};
    const OrviaEngineProperties properties{"assets", "icudtl.dat", module, "", 3, argv, 0, 0};
    OrviaEngineRef engine = OrviaEngineCreate(&properties);
    // A failed ASSERT leaves only this helper, not the test that called it, so tests check
    // controller_ themselves before going on.
    ASSERT_NE(engine, nullptr);
    controller_ = OrviaViewControllerCreate(800, 600, engine);
    // A null controller is the expected outcome for a module that can't be loaded, so it isn't
    // reported as a failure here.
    if (controller_ == nullptr) return;
    OrviaPluginRegistrarRef registrar =
        OrviaEngineGetPluginRegistrar(OrviaViewControllerGetEngine(controller_), "TestPlugin");
    // Asking again under the same name must give the same registrar, not a second one.
    EXPECT_EQ(registrar, OrviaEngineGetPluginRegistrar(OrviaViewControllerGetEngine(controller_), "TestPlugin"));
    // The string is a literal that lives as long as the program, so no deleter is passed.
    OrviaPluginRegistrarPublishService(registrar, "test.greeting", const_cast<char*>("hola"), nullptr);
    OrviaPluginRegistrarSetMessageHandler(
        registrar, "test.echo",
        [](const uint8_t* message, size_t size, OrviaMessageResponseHandle response, void*) noexcept {
          const std::string answer = "pong " + std::string(reinterpret_cast<const char*>(message), size);
          OrviaMessageRespond(response, reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
          // A second answer on a used handle must have no effect. If it got through, the count of
          // replies in the message test would exceed three.
          OrviaMessageRespond(response, reinterpret_cast<const uint8_t*>("again"), 5);  // void by now
        },
        nullptr);
    // Answers later, from the test, or never.
    OrviaPluginRegistrarSetMessageHandler(
        registrar, "test.later",
        [](const uint8_t*, size_t, OrviaMessageResponseHandle response, void* self) noexcept {
          static_cast<EngineTest*>(self)->later_ = response;
        },
        this);
    window_ = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window_),
                         static_cast<GtkWidget*>(OrviaViewGetNativeWindow(OrviaViewControllerGetView(controller_))));
    // Registered before the redraw is forced, so the first frame can't be missed. It counts calls
    // instead of setting a flag, which lets a test notice a second one.
    OrviaEngineSetNextFrameCallback(
        OrviaViewControllerGetEngine(controller_), [](void* frames) noexcept { ++*static_cast<int*>(frames); },
        &frames_);
    OrviaViewControllerForceRedraw(controller_);
  }

  std::string log_;
  OrviaViewControllerRef controller_ = nullptr;
  GtkWidget* window_ = nullptr;
  int frames_ = 0;
  // The unanswered handle of the last "test.later" message; null until one has arrived.
  OrviaMessageResponseHandle later_ = nullptr;
};

TEST_F(EngineTest, RunsTheModuleAfterPluginsAndGivesTheFirstFrameWhileHidden) {
  open();
  ASSERT_NE(controller_, nullptr);
  ASSERT_TRUE(runUntil([&] { return frames_ == 1; })) << "a frame while the window is still hidden";
  const auto lines = readLines(log_);
  EXPECT_TRUE(has(lines, "arg a"));
  EXPECT_TRUE(has(lines, "arg b c"));
  EXPECT_TRUE(has(lines, "service hola")) << "the entry runs after the host registered its plug-ins";
  const std::string assets = (std::filesystem::path(ORVIA_TEST_BINARY_DIR) / "assets").string();
  EXPECT_TRUE(has(lines, "assets " + assets)) << "relative paths are the program folder's";
  EXPECT_FALSE(gtk_widget_get_visible(window_));

  // Gives a wrongly repeated callback 300 ms to show up before the count is checked again.
  runUntil([] { return false; }, 300);
  EXPECT_EQ(frames_, 1) << "the callback runs once";
  OrviaViewControllerDestroy(controller_);
  gtk_window_destroy(GTK_WINDOW(window_));
}

TEST_F(EngineTest, MessagesReachTheirChannelsPluginAndEachReplyComesOnce) {
  open();
  ASSERT_NE(controller_, nullptr);
  ASSERT_TRUE(runUntil([&] { return has(readLines(log_), "reply test.nadie (none)"); }))
      << "a channel nobody listens on answers with nothing";
  ASSERT_TRUE(runUntil([&] { return has(readLines(log_), "reply test.echo pong ping test.echo"); }));
  ASSERT_NE(later_, nullptr);
  const auto before = readLines(log_);
  // Any reply logged ahead of "started" would have come while the module's entry was still
  // running.
  const auto started = std::find(before.begin(), before.end(), "started");
  ASSERT_NE(started, before.end());
  EXPECT_EQ(std::count_if(before.begin(), started, [](const std::string& l) { return l.starts_with("reply"); }), 0)
      << "no reply inside the send";
  OrviaMessageRespond(later_, reinterpret_cast<const uint8_t*>("tarde"), 5);
  ASSERT_TRUE(runUntil([&] { return has(readLines(log_), "reply test.later tarde"); }));
  // Leaves time for surplus replies to arrive. The three expected are one each for test.nadie,
  // test.echo and test.later.
  runUntil([] { return false; }, 200);
  const auto lines = readLines(log_);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("reply"); }), 3)
      << "one reply per message";
  OrviaViewControllerDestroy(controller_);
  gtk_window_destroy(GTK_WINDOW(window_));
}

TEST_F(EngineTest, AReplyNotYetGivenIsDroppedAtShutdown) {
  open();
  ASSERT_NE(controller_, nullptr);
  ASSERT_TRUE(runUntil([&] { return later_ != nullptr; }));
  // The handle in later_ is still open here. Shutdown must neither wait for it nor send the module
  // an empty reply in its place, which would be logged as "(none)".
  OrviaViewControllerDestroy(controller_);
  runUntil([] { return false; }, 200);
  const auto lines = readLines(log_);
  EXPECT_FALSE(has(lines, "reply test.later (none)"));
  EXPECT_TRUE(has(lines, "shutdown"));
  gtk_window_destroy(GTK_WINDOW(window_));
}

TEST_F(EngineTest, WindowStatesBecomeLifecycleStatesAndShutdownReachesTheApp) {
  open();
  ASSERT_NE(controller_, nullptr);
  ASSERT_TRUE(runUntil([&] { return frames_ == 1; }));
  // Presenting only asks for focus, and the desktop may not give it, so the check accepts either
  // state.
  gtk_window_present(GTK_WINDOW(window_));
  ASSERT_TRUE(runUntil([&] {
    const auto lines = readLines(log_);
    return has(lines, "lifecycle resumed") || has(lines, "lifecycle inactive");
  })) << "shown: resumed when focused, inactive otherwise";
  gtk_widget_set_visible(window_, FALSE);
  ASSERT_TRUE(runUntil([&] { return has(readLines(log_), "lifecycle hidden"); }));

  // A session that ends: paused first, then the window closes.
  gtk_widget_set_visible(window_, TRUE);
  // GLib sets window_ to null when the window is disposed, which is how the wait below sees it
  // close. It is also why this test doesn't destroy the window at its end.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  // The signal goes to the test program itself, so the test can continue only if the engine
  // handles it instead of letting the process end.
  std::raise(SIGTERM);
  ASSERT_TRUE(runUntil([&] { return window_ == nullptr; })) << "the window closed";
  const auto lines = readLines(log_);
  const auto paused = std::find(lines.begin(), lines.end(), "lifecycle paused");
  const auto detached = std::find(lines.begin(), lines.end(), "lifecycle detached");
  ASSERT_NE(paused, lines.end());
  ASSERT_NE(detached, lines.end());
  // Both iterators point into the same vector, so the comparison checks the order in which the
  // lines were logged.
  EXPECT_LT(paused, detached);

  OrviaViewControllerDestroy(controller_);
  // The log is read with no loop turn in between, so shutdown must have reached the module by the
  // time Destroy returns, and nothing may be logged after it.
  EXPECT_EQ(readLines(log_).back(), "shutdown");
}

TEST_F(EngineTest, LaterStartsReachTheAppInOrderAlsoBeforeItListens) {
  open();
  ASSERT_NE(controller_, nullptr);
  OrviaEngineRef engine = OrviaViewControllerGetEngine(controller_);
  // The module's entry has not run yet: these wait for its callback.
  const char* first[] = {"https://plat.test/a.php", "--x"};
  OrviaEngineHandleCommandLine(engine, 2, first);
  // An empty command line is delivered too, and is logged as "command line" with nothing behind
  // it.
  OrviaEngineHandleCommandLine(engine, 0, nullptr);
  EXPECT_FALSE(has(readLines(log_), "started"));
  // This line belongs to the second of the two waiting calls; the first one is checked further
  // down.
  ASSERT_TRUE(runUntil([&] { return has(readLines(log_), "command line"); }));
  const char* later[] = {"b c"};
  OrviaEngineHandleCommandLine(engine, 1, later);
  EXPECT_FALSE(has(readLines(log_), "command line [b c]")) << "handed over from the loop, not inside the call";
  ASSERT_TRUE(runUntil([&] { return has(readLines(log_), "command line [b c]"); }));

  const auto lines = readLines(log_);
  const auto started = std::find(lines.begin(), lines.end(), "started");
  const auto firstLine = std::find(lines.begin(), lines.end(), "command line [https://plat.test/a.php] [--x]");
  const auto empty = std::find(lines.begin(), lines.end(), "command line");
  ASSERT_NE(firstLine, lines.end());
  // Iterator order gives the log order: "started", the call with two arguments, then the empty
  // one. If "started" were missing, its iterator would be the end and this check would fail.
  EXPECT_LT(started, firstLine);
  EXPECT_LT(firstLine, empty);

  OrviaViewControllerDestroy(controller_);
  OrviaEngineHandleCommandLine(nullptr, 1, later);  // no engine: ignored
  gtk_window_destroy(GTK_WINDOW(window_));
}

// The engine itself is still created, as open() asserts; the failed load shows only when the
// controller is made. No window exists at that point, so there is nothing to destroy.
TEST_F(EngineTest, AModuleThatCannotBeLoadedGivesNoController) {
  open("data/missing-app.so");
  EXPECT_EQ(controller_, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests create widgets, which needs GTK initialised first. Without a display this call ends
  // the program before any test runs.
  gtk_init();
  return RUN_ALL_TESTS();
}
