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

// Runs the keys against a real screen state built over fake platform parts. The constructor starts
// nothing, so a test can press keys while there is still no tab; start() brings up the first tab
// and its view. Queued work runs only when the test drives the loop.
class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() {
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
    PlatformServices services;
    services.browserViews = &factory;
    services.preferences = &prefs;
    Deployment d = productionDeployment();
    d.baseUrl = "https://plat.test";
    state = WebViewScreenState::create({loop, host, d, services, gate});
    zoom = std::make_unique<PageZoom>(*state,
                                      [this](const std::string& id, double level) { shown.emplace_back(id, level); });
    keys = std::make_unique<KeyboardActions>(*state, *zoom);
  }
  // The sink writes to a member of this fixture, so it is removed before the members are
  // destroyed.
  ~KeyboardTest() override { setLogSink(nullptr); }

  // The first tab, with its view up.
  void start() {
    state->initState();
    loop.runUntilIdle();
    // A failed ASSERT leaves only this helper; the test that called start() goes on.
    ASSERT_EQ(state->tabs().size(), 1u);
    createViews();
  }
  void createViews() {
    for (auto& made : factory.made) {
      // operator[] inserts false for a view not seen before, and exchange returns that old value
      // while storing true. So onCreated fires once per view, and a test can call createViews()
      // again after each new tab.
      if (!std::exchange(created[made.get()], true)) made->events.onCreated(made->controller);
    }
    loop.runUntilIdle();
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& t : state->tabs()) out.push_back(t->id);
    return out;
  }
  // The index counts views as the factory made them, not places in the strip: a destroyed view
  // keeps its entry.
  testing::FakeBrowserController& controllerOf(int index) { return *factory.made.at(index)->controller; }
  // Compares whole lines. Where a message ends in text that may vary, the test searches the log
  // for a prefix instead.
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  std::vector<std::string> log;
  testing::ManualExecutor loop;
  testing::FakeScreenHost host;
  testing::FakeBrowserViewFactory factory;
  testing::FakePreferences prefs;
  NoUpdateVersionGate gate;
  std::shared_ptr<WebViewScreenState> state;
  std::vector<std::pair<std::string, double>> shown;
  std::map<void*, bool> created;
  std::unique_ptr<PageZoom> zoom;
  // Declared after the state and the zoom object, so it is destroyed before them: it holds plain
  // references to both.
  std::unique_ptr<KeyboardActions> keys;
};

TEST_F(KeyboardTest, TabKeysOpenCloseAndWalkTheStrip) {
  start();
  keys->newTab();
  keys->newTab();
  keys->newTab();
  createViews();
  ASSERT_EQ(ids(), (std::vector<std::string>{"tab_1", "tab_2", "tab_3", "tab_4"}));
  EXPECT_EQ(factory.made.at(3)->initialUrl, "https://plat.test") << "as the \"+\" button: the base URL";

  struct Step {
    const char* key;
    std::function<void(KeyboardActions&)> press;
    const char* activeAfter;
  };
  // The steps run in order, each starting from the tab the one before it left. The first starts on
  // tab_4, because a new tab becomes the active one.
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
    step.press(*keys);
    EXPECT_EQ(state->activeTabId(), step.activeAfter) << step.key;
  }

  keys->closeTab();  // the active tab_2: its right-hand neighbour follows
  EXPECT_EQ(ids(), (std::vector<std::string>{"tab_1", "tab_3", "tab_4"}));
  EXPECT_EQ(state->activeTabId(), "tab_3");
  EXPECT_EQ(state->viewFor("tab_2"), nullptr) << "its view goes with it";
  // Exactly one view is destroyed: closing a tab must leave the views of the others alone.
  EXPECT_EQ(std::count_if(factory.made.begin(), factory.made.end(), [](const auto& m) { return m->destroyed; }), 1);
  // Three tabs are left here, so two of these presses close one each and the third must change
  // nothing.
  keys->closeTab();
  keys->closeTab();
  keys->closeTab();  // never the last one
  EXPECT_EQ(ids(), std::vector<std::string>{"tab_1"});
  // With a single tab the wrap-around lands on the same index: (0 + 0 + 1) % 1 = 0 in both
  // directions.
  keys->nextTab();
  keys->previousTab();
  EXPECT_EQ(state->activeTabId(), "tab_1");
}

TEST_F(KeyboardTest, NothingHappensBeforeTheFirstTabExists) {
  // The version check has not answered: the splash is up.
  keys->newTab();
  keys->nextTab();
  // The gate matters most for 9, which takes back() of the tab list; on an empty vector that is
  // undefined behaviour.
  keys->goToTab(9);
  keys->reload();
  keys->home();
  keys->zoom(ZoomChange::In);
  // Running the queue brings out anything a key might have started in spite of the gate.
  loop.runUntilIdle();
  EXPECT_TRUE(state->tabs().empty());
  EXPECT_TRUE(factory.made.empty());
}

TEST_F(KeyboardTest, NavigationKeysFollowTheButtonsEnabledRules) {
  start();
  auto& tab = *state->tabs()[0];
  auto& view = controllerOf(0);
  // Drops the calls made while the tab came up, so that the check for an empty list sees only what
  // the keys did.
  view.calls.clear();

  keys->back();
  keys->forward();
  loop.runUntilIdle();
  EXPECT_TRUE(view.calls.empty()) << "both buttons are disabled without history";

  // The flags are set by hand, as no page has been visited. back() and forward() read them at each
  // press, so the keys work from here on.
  tab.canGoBack = true;
  tab.canGoForward = true;
  keys->back();
  loop.runUntilIdle();
  EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "back"), view.calls.end());
  keys->forward();
  loop.runUntilIdle();
  EXPECT_EQ(view.calls.back(), "forward");

  // Reload as the button: the retry state is reset first.
  tab.retryCount = 4;
  tab.errorMessage = "SIN CONEXIÓN A INTERNET";
  tab.isLoading = false;
  view.current = "https://plat.test/curso.php";
  // The values set above all differ from what a reload should leave, so each check below fails if
  // its field is not reset.
  keys->reload();
  loop.runUntilIdle();
  EXPECT_EQ(tab.retryCount, 0);
  EXPECT_FALSE(tab.errorMessage.has_value());
  EXPECT_TRUE(tab.isLoading);
  EXPECT_EQ(view.calls.back(), "reload");

  view.calls.clear();
  keys->home();
  loop.runUntilIdle();
  ASSERT_FALSE(view.calls.empty());
  // Only the beginning is compared, which leaves open what follows the base address.
  EXPECT_TRUE(view.calls.back().starts_with("load https://plat.test")) << view.calls.back();
}

TEST(ZoomStepsTest, StepsStayBetweenThirtyAndThreeHundredPercent) {
  // The cases cover ordinary steps, both ends, and levels that are not steps themselves. 1.15 goes
  // to the neighbour in the direction pressed, 1.2 or 1.1. A level just below a step counts as
  // that step: 1.0999 goes on to 1.2, not to 1.1. A level outside the range comes back to its
  // nearer end, so 5.0 gives 3.0 even when zooming in.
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
  createViews();
  // The steps are 1.1, 1.2 and 1.33. The loop does not run between the presses, yet each one has
  // to build on the level before it.
  for (int i = 0; i < 3; ++i) keys->zoom(ZoomChange::In);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(controllerOf(1).zoom, 1.33);
  EXPECT_DOUBLE_EQ(controllerOf(0).zoom, 1.0) << "the other tab keeps its own level";
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown.back(), (std::pair<std::string, double>{"tab_2", 1.33}));
  EXPECT_TRUE(logged("🔎 Zoom [tab_2]: 133 %"));

  keys->goToTab(1);
  // Twenty presses are more than the way down needs; the surplus must stay at 0.3.
  for (int i = 0; i < 20; ++i) keys->zoom(ZoomChange::Out);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(controllerOf(0).zoom, 0.3);
  keys->goToTab(2);
  keys->zoom(ZoomChange::Reset);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(controllerOf(1).zoom, 1.0);
  EXPECT_DOUBLE_EQ(controllerOf(0).zoom, 0.3);

  controllerOf(1).failNextOperation = true;  // the view is gone
  // The count is taken before the press because the earlier zooms have already filled the list.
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
  // createViews() was not called for the second tab, so its view is made but not reported. The
  // press must neither change the level nor show one.
  loop.runUntilIdle();
  EXPECT_TRUE(shown.empty());
  EXPECT_DOUBLE_EQ(controllerOf(1).zoom, 1.0);
}

TEST(LaunchUrlTest, OnlyWebUrlsWithAHostOpen) {
  // The upper-case HTTP passes because launchUrl() lowers the scheme before comparing it. The file
  // and mailto forms cannot pass however they parse, since the scheme must be http or https.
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
  LaunchUrls launch(*state);
  launch.arrive({"https://plat.test/a.php", "--verbose", "--token=s3cr3t", "https://plat.test/b.php"});
  EXPECT_EQ(launch.waiting(), 2u);
  EXPECT_TRUE(logged("⚠️ Argumento ignorado (no es un enlace http o https): --verbose"));
  // The text is kept up to and including the first equals sign, so the log still tells which
  // option was ignored.
  EXPECT_TRUE(logged("⚠️ Argumento ignorado (no es un enlace http o https): --token=…"))
      << "an option's value may be a secret";
  launch.flush();
  EXPECT_TRUE(state->tabs().empty()) << "still on the splash";

  start();
  // start() does not flush, so the test does it in place of the rebuild. The URLs open in the
  // order they came, and the last one ends up active.
  launch.flush();
  ASSERT_EQ(ids(), (std::vector<std::string>{"tab_1", "tab_2", "tab_3"}));
  EXPECT_EQ(state->tabs()[1]->url, "https://plat.test/a.php");
  EXPECT_EQ(state->tabs()[2]->url, "https://plat.test/b.php");
  EXPECT_EQ(state->activeTabId(), "tab_3");
  EXPECT_EQ(factory.made.at(2)->initialUrl, "https://plat.test/b.php");

  // No flush() is needed here: arrive() ends with one, and the first tab already exists.
  launch.arrive({"https://plat.test/c.php"});  // a later start, while running
  EXPECT_EQ(state->tabs().size(), 4u);
  EXPECT_EQ(launch.waiting(), 0u);
}

TEST_F(KeyboardTest, ACommandLineFloodOpensAtMostTwentyTabsAndLogsLittle) {
  std::vector<std::string> arguments;
  for (int i = 0; i < 500; ++i) arguments.push_back("https://plat.test/p" + std::to_string(i));
  // Before the first tab, what waits across messages is capped as well.
  LaunchUrls early(*state);
  // Three messages of 15 make 45 URLs. The first is taken whole, the second fills the remaining 5
  // places, and the third adds nothing.
  for (int i = 0; i < 3; ++i) early.arrive(std::vector<std::string>(arguments.begin(), arguments.begin() + 15));
  EXPECT_EQ(early.waiting(), 20u);

  start();
  // A second object with an empty queue, so the 20 URLs waiting in the other one do not count
  // against its limit.
  LaunchUrls launch(*state);
  for (int i = 0; i < 500; ++i) arguments.push_back("--x" + std::to_string(i));
  arguments.push_back(std::string(5000, 'a'));
  // Lines logged during start-up would otherwise count towards the limit checked below.
  log.clear();
  launch.arrive(arguments);
  EXPECT_EQ(state->tabs().size(), 21u) << "the first tab and twenty more";
  // The numbering starts at p0, so p19 is the twentieth URL and the last one taken.
  EXPECT_EQ(state->tabs().back()->url, "https://plat.test/p19");
  // Twenty lines for ignored arguments, twenty for opened URLs and one summary.
  EXPECT_LE(log.size(), 20u + 20u + 1u);
  // 500 URLs less the 20 taken leave 480. The 500 options and the long argument make 501 others,
  // and 20 of those got their own line, which leaves 481.
  EXPECT_TRUE(logged("⚠️ Argumentos ignorados: 480 enlaces más allá de 20 y 481 otros sin anotar"));
  for (const auto& line : log) EXPECT_LT(line.size(), 400u) << "a long argument is logged cut";
}

}  // namespace
}  // namespace orvia
