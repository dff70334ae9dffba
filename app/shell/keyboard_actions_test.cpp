// The keys act through the strip's operations; zoom steps per tab; URLs from
// the command line open as new tabs once the first tab exists.
#include "app/shell/keyboard_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"
#include "app/shell/launch_urls.h"
#include "app/shell/shell_test.h"

namespace orvia {
namespace {

using testing::FakeBrowserController;

class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() {
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
    zoom = std::make_unique<PageZoom>(screen,
                                      [this](const std::string& id, double level) { shown.emplace_back(id, level); });
    keys = std::make_unique<KeyboardActions>(screen, *zoom);
  }
  ~KeyboardTest() override { setLogSink(nullptr); }

  // The first tab, as the start-up leaves it, with its view up.
  void start() {
    screen._addNewTab();
    withView(0);
    screen.asked.clear();
  }
  std::shared_ptr<FakeBrowserController> withView(std::size_t index) {
    auto c = std::make_shared<FakeBrowserController>();
    screen.tabs.tabs().at(index)->controller = c;
    controllers[index] = c;
    return c;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& t : screen.tabs.tabs()) out.push_back(t->id);
    return out;
  }
  FakeBrowserController& controllerOf(std::size_t index) { return *controllers.at(index); }
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  std::vector<std::string> log;
  testing::ManualExecutor loop;
  testing::FakeScreenContext screen{loop};
  std::map<std::size_t, std::shared_ptr<FakeBrowserController>> controllers;  // by tab index
  std::vector<std::pair<std::string, double>> shown;
  std::unique_ptr<PageZoom> zoom;
  std::unique_ptr<KeyboardActions> keys;
};

TEST_F(KeyboardTest, TabKeysOpenCloseAndWalkTheStrip) {
  start();
  keys->newTab();
  keys->newTab();
  keys->newTab();
  ASSERT_EQ(ids(), (std::vector<std::string>{"tab_1", "tab_2", "tab_3", "tab_4"}));
  EXPECT_EQ(screen.asked.back(), "open tab_4 https://plat.test") << "as the \"+\" button: the base URL";

  struct Step {
    const char* key;
    std::function<void(KeyboardActions&)> press;
    const char* activeAfter;
  };
  const Step steps[] = {
      {"next from the last goes round", [](auto& k) { k.nextTab(); }, "tab_1"},
      {"previous from the first goes round", [](auto& k) { k.previousTab(); }, "tab_4"},
      {"previous", [](auto& k) { k.previousTab(); }, "tab_3"},
      {"alt+2", [](auto& k) { k.goToTab(2); }, "tab_2"},
      {"alt+5 with four tabs does nothing", [](auto& k) { k.goToTab(5); }, "tab_2"},
      {"alt+9 is the last tab", [](auto& k) { k.goToTab(9); }, "tab_4"},
      {"alt+1", [](auto& k) { k.goToTab(1); }, "tab_1"},
      {"next", [](auto& k) { k.nextTab(); }, "tab_2"},
  };
  for (const auto& step : steps) {
    const auto before = screen.asked.size();
    step.press(*keys);
    EXPECT_EQ(screen.tabs.activeId(), step.activeAfter) << step.key;
    EXPECT_LE(screen.asked.size(), before + 1) << step.key << ": one operation of the strip at most";
  }
  for (int outside : {0, -1, 10}) {
    const auto before = screen.asked.size();
    keys->goToTab(outside);
    EXPECT_EQ(screen.asked.size(), before) << "alt+" << outside;
  }

  screen.asked.clear();
  keys->closeTab();  // the active tab_2, through the strip's close
  EXPECT_EQ(screen.asked, std::vector<std::string>{"close tab_2"});
  EXPECT_EQ(ids(), (std::vector<std::string>{"tab_1", "tab_3", "tab_4"}));
  EXPECT_EQ(screen.tabs.activeId(), "tab_3");
  keys->closeTab();
  keys->closeTab();
  keys->closeTab();  // the strip keeps the last one
  EXPECT_EQ(ids(), std::vector<std::string>{"tab_1"});
  keys->nextTab();
  keys->previousTab();
  EXPECT_EQ(screen.tabs.activeId(), "tab_1");
}

TEST_F(KeyboardTest, NothingHappensBeforeTheFirstTabExists) {
  const auto pressAll = [this] {
    keys->newTab();
    keys->closeTab();
    keys->nextTab();
    keys->previousTab();
    keys->goToTab(9);
    keys->reload();
    keys->back();
    keys->forward();
    keys->home();
    keys->zoom(ZoomChange::In);
    loop.runUntilIdle();
  };
  // The version check has not answered: the splash is up.
  screen.versionCheckRunning = true;
  pressAll();
  EXPECT_TRUE(screen.tabs.empty());
  EXPECT_TRUE(screen.asked.empty());

  // Nor while the splash is still up over a tab, nor after it without one.
  start();
  controllerOf(0).calls.clear();
  screen.tabs.tabs()[0]->canGoBack = true;
  pressAll();
  EXPECT_TRUE(screen.asked.empty());
  EXPECT_TRUE(controllerOf(0).calls.empty());
  EXPECT_TRUE(shown.empty());

  testing::FakeScreenContext empty{loop};
  PageZoom emptyZoom(empty, nullptr);
  KeyboardActions emptyKeys(empty, emptyZoom);
  emptyKeys.newTab();
  emptyKeys.reload();
  emptyKeys.home();
  emptyKeys.goToTab(1);
  EXPECT_TRUE(empty.asked.empty());
}

TEST_F(KeyboardTest, NavigationKeysFollowTheButtonsEnabledRules) {
  start();
  auto& tab = *screen.tabs.tabs()[0];

  keys->back();
  keys->forward();
  EXPECT_TRUE(screen.asked.empty()) << "both buttons are disabled without history";

  tab.canGoBack = true;
  keys->back();
  keys->forward();
  EXPECT_EQ(screen.asked, std::vector<std::string>{"back"});
  tab.canGoBack = false;
  tab.canGoForward = true;
  keys->back();
  keys->forward();
  EXPECT_EQ(screen.asked, (std::vector<std::string>{"back", "forward"}));

  // Reload and home are always enabled once there is a tab.
  keys->reload();
  keys->home();
  EXPECT_EQ(screen.asked, (std::vector<std::string>{"back", "forward", "reload", "home"}));
}

TEST(ZoomStepsTest, StepsStayBetweenThirtyAndThreeHundredPercent) {
  const struct {
    double from;
    ZoomChange change;
    double to;
  } cases[] = {
      {1.0, ZoomChange::In, 1.1},    {1.0, ZoomChange::Out, 0.9},   {1.1, ZoomChange::Out, 1.0},
      {0.5, ZoomChange::Out, 0.3},   {0.3, ZoomChange::Out, 0.3},   {0.1, ZoomChange::Out, 0.3},
      {2.4, ZoomChange::In, 3.0},    {3.0, ZoomChange::In, 3.0},    {5.0, ZoomChange::In, 3.0},
      {1.15, ZoomChange::In, 1.2},   {1.15, ZoomChange::Out, 1.1},  {1.0999, ZoomChange::In, 1.2},
      {0.6667, ZoomChange::In, 0.8}, {2.7, ZoomChange::Reset, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(nextZoomLevel(c.from, c.change), c.to) << c.from << " " << static_cast<int>(c.change);
  }
  EXPECT_EQ(zoomPercent(1.1), "110 %");
  EXPECT_EQ(zoomPercent(0.67), "67 %");
  EXPECT_EQ(zoomPercent(3.0), "300 %");
}

TEST_F(KeyboardTest, ZoomChangesOnlyTheActiveTabAndIsShown) {
  start();
  keys->newTab();
  withView(1);
  for (int i = 0; i < 3; ++i) keys->zoom(ZoomChange::In);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(controllerOf(1).zoom, 1.33);
  EXPECT_DOUBLE_EQ(controllerOf(0).zoom, 1.0) << "the other tab keeps its own level";
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown.back(), (std::pair<std::string, double>{"tab_2", 1.33}));
  EXPECT_TRUE(logged("🔎 Zoom [tab_2]: 133 %"));

  keys->goToTab(1);
  for (int i = 0; i < 20; ++i) keys->zoom(ZoomChange::Out);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(controllerOf(0).zoom, 0.3);
  keys->goToTab(2);
  keys->zoom(ZoomChange::Reset);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(controllerOf(1).zoom, 1.0);
  EXPECT_DOUBLE_EQ(controllerOf(0).zoom, 0.3);

  controllerOf(1).failNextOperation = true;  // the view is gone
  const auto before = shown.size();
  keys->zoom(ZoomChange::In);
  loop.runUntilIdle();
  EXPECT_EQ(shown.size(), before) << "nothing to show when the level was not set";
  EXPECT_TRUE(
      std::any_of(log.begin(), log.end(), [](const auto& l) { return l.starts_with("❌ Error de zoom [tab_2]"); }));
}

TEST_F(KeyboardTest, ZoomWaitsForTheTabsView) {
  start();
  keys->newTab();  // no view reported yet
  keys->zoom(ZoomChange::In);
  loop.runUntilIdle();
  EXPECT_TRUE(shown.empty());
  auto& later = *withView(1);
  keys->zoom(ZoomChange::In);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(later.zoom, 1.1) << "the press before the view counted for nothing";
  EXPECT_DOUBLE_EQ(controllerOf(0).zoom, 1.0);
}

TEST(LaunchUrlTest, OnlyWebUrlsWithAHostOpen) {
  const std::pair<const char*, bool> cases[] = {
      {"https://plat.test/sistema/md_cursos/cursos.php?id=3#t", true},
      {"HTTP://plat.test", true},
      {"http://127.0.0.1:8123/", true},
      {"--platform", false},
      {"plat.test/cursos", false},
      {"file:///etc/passwd", false},
      {"mailto:a@plat.test", false},
      {"https://", false},
      {"https://plat.test/a b", false},
      {"", false},
  };
  for (const auto& [argument, opens] : cases) EXPECT_EQ(launchUrl(argument).has_value(), opens) << argument;
}

TEST_F(KeyboardTest, LaunchUrlsWaitForTheFirstTabThenOpenAsNewTabs) {
  LaunchUrls launch(screen);
  screen.versionCheckRunning = true;
  launch.arrive({"https://plat.test/a.php", "--verbose", "--token=s3cr3t", "https://plat.test/b.php"});
  EXPECT_EQ(launch.waiting(), 2u);
  EXPECT_TRUE(logged("⚠️ Argumento ignorado (no es un enlace http o https): --verbose"));
  EXPECT_TRUE(logged("⚠️ Argumento ignorado (no es un enlace http o https): --token=…"))
      << "an option's value may be a secret";
  launch.flush();
  EXPECT_TRUE(screen.tabs.empty()) << "still on the splash";

  start();
  launch.flush();
  EXPECT_EQ(launch.waiting(), 2u) << "the splash is still up over the first tab";
  screen.versionCheckRunning = false;
  screen.isAttached = false;
  launch.flush();
  EXPECT_EQ(launch.waiting(), 2u) << "a screen gone from the UI opens nothing";
  screen.isAttached = true;
  launch.flush();
  ASSERT_EQ(ids(), (std::vector<std::string>{"tab_1", "tab_2", "tab_3"}));
  EXPECT_EQ(screen.asked,
            (std::vector<std::string>{"open tab_2 https://plat.test/a.php", "open tab_3 https://plat.test/b.php"}))
      << "through the \"+\" button's operation, in order";
  EXPECT_EQ(screen.tabs.activeId(), "tab_3");

  launch.arrive({"https://plat.test/c.php"});  // a later start, while running
  EXPECT_EQ(screen.tabs.tabs().size(), 4u);
  EXPECT_EQ(launch.waiting(), 0u);
}

TEST_F(KeyboardTest, ACommandLineFloodOpensAtMostTwentyTabsAndLogsLittle) {
  std::vector<std::string> arguments;
  for (int i = 0; i < 500; ++i) arguments.push_back("https://plat.test/p" + std::to_string(i));
  // Before the first tab, what waits across messages is capped as well.
  screen.versionCheckRunning = true;
  LaunchUrls early(screen);
  for (int i = 0; i < 3; ++i) early.arrive(std::vector<std::string>(arguments.begin(), arguments.begin() + 15));
  EXPECT_EQ(early.waiting(), 20u);

  start();
  screen.versionCheckRunning = false;
  LaunchUrls launch(screen);
  for (int i = 0; i < 500; ++i) arguments.push_back("--x" + std::to_string(i));
  arguments.push_back(std::string(5000, 'a'));
  log.clear();
  launch.arrive(arguments);
  EXPECT_EQ(screen.tabs.tabs().size(), 21u) << "the first tab and twenty more";
  EXPECT_EQ(screen.tabs.tabs().back()->url, "https://plat.test/p19");
  EXPECT_LE(log.size(), 20u + 20u + 1u);
  EXPECT_TRUE(logged("⚠️ Argumentos ignorados: 480 enlaces más allá de 20 y 481 otros sin anotar"));
  for (const auto& line : log) EXPECT_LT(line.size(), 400u) << "a long argument is logged cut";
}

}  // namespace
}  // namespace orvia
