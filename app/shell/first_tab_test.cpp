// The first tab's page loads behind the splash while the version check runs;
// the tab hears of it, and shows it, only once the check has said that no
// update is due. A forced update drops it unseen.
#include "app/platform/testing/fake_browser_view.h"
#include "app/shell/screen_state_test.h"

namespace orvia::screen_state_test {
namespace {

using Made = testing::FakeBrowserViewFactory::Made;

// Drives the real screen state against a fake view factory. A test plays the browser by calling a
// made view's events itself, and moves time with the loop, so nothing happens between two
// advances.
class FirstTabTest : public ScreenStateTest {
 protected:
  // The screen, with views, started against `versionGate`.
  void startWithViews(VersionGate& versionGate) {
    PlatformServices services;
    services.preferences = &prefs;
    services.packageInfo = &package;
    services.browserViews = &factory;
    state = WebViewScreenState::create({loop, host, testDeployment(), services, versionGate});
    state->initState();
  }
  // Starts the screen with views; the check answers after one second.
  std::shared_ptr<Made> startBehindTheSplash() {
    startWithViews(gate);
    // Ten milliseconds let the queued start work run and make the view, while the check's one
    // second is still far from over.
    loop.advance(Millis(10));
    EXPECT_EQ(factory.made.size(), 1u) << "the view is made while the check runs";
    // A failed EXPECT does not stop the test, so an empty list gives null here and each caller
    // asserts on it before using the view.
    return factory.made.empty() ? nullptr : factory.made[0];
  }
  // What WebKit reports for a start page that redirects to the dashboard.
  static void loadThePage(Made& view) {
    view.events.onCreated(view.controller);
    view.events.onLoadStarted("https://plat.test");
    // The finished address differs from the started one, which lets a test tell which of the two
    // events set the tab's URL.
    view.events.onLoadFinished(*view.controller, std::string("https://plat.test/dashboard.php"));
  }
  // Only the start of each log line is given; the full lines go on with a colon and the address.
  bool tabHeardOfItsPage() const { return log.has("📄 Cargando [tab_1]") || log.has("✅ Cargado [tab_1]"); }

  testing::FakeBrowserViewFactory factory;
};

TEST_F(FirstTabTest, ThePageLoadsBehindTheSplashAndItsTabHearsOfItOnceTheCheckSaysNoUpdate) {
  const auto view = startBehindTheSplash();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->initialUrl, "https://plat.test");
  loadThePage(*view);
  // The clock stands at 10 + 100 = 110 ms, so the page has finished but the check has not
  // answered.
  loop.advance(Millis(100));
  EXPECT_TRUE(state->checkingVersion());
  EXPECT_TRUE(state->tabs().empty()) << "no tab before the check answers";
  EXPECT_FALSE(tabHeardOfItsPage());
  EXPECT_FALSE(prefs.store.values.contains("ultima_url")) << "a page not shown is no last page";

  // Now at 1110 ms, past the check's one second.
  loop.advance(Millis(1000));
  EXPECT_FALSE(state->checkingVersion());
  ASSERT_EQ(state->tabs().size(), 1u);
  const TabData& tab = *state->tabs()[0];
  EXPECT_EQ(tab.id, "tab_1");
  EXPECT_EQ(state->activeTabId(), "tab_1");
  // The tab takes over the controller handed in by onCreated before the tab existed.
  EXPECT_EQ(tab.controller, view->controller);
  // The load ended behind the splash, so the tab must not be left waiting for a finish event that
  // has already come.
  EXPECT_FALSE(tab.isLoading);
  EXPECT_EQ(tab.url, "https://plat.test/dashboard.php");
  EXPECT_EQ(factory.made.size(), 1u) << "the prepared view is the tab's";
  const auto loading = std::find(log.lines.begin(), log.lines.end(), "📄 Cargando [tab_1]: https://plat.test");
  const auto loaded =
      std::find(log.lines.begin(), log.lines.end(), "✅ Cargado [tab_1]: https://plat.test/dashboard.php");
  ASSERT_NE(loading, log.lines.end());
  EXPECT_LT(loading, loaded) << "held events arrive in their order";
  EXPECT_EQ(prefs.store.values["ultima_url"], "https://plat.test/dashboard.php");
}

TEST_F(FirstTabTest, AForcedUpdateDropsThePreparedPageUnseen) {
  // Set before the start, so that the check begun there gives this answer.
  gate.answer = {true, true, "5.2.0", "msg", "https://plat.test/setup.exe"};
  const auto view = startBehindTheSplash();
  ASSERT_NE(view, nullptr);
  loadThePage(*view);
  loop.advance(Millis(1000));
  EXPECT_TRUE(view->destroyed);
  EXPECT_EQ(gate.dialogs.size(), 1u);
  // The dialog is already up at 1010 ms; the exit with code 0 is looked for only after another
  // half second.
  loop.advance(Millis(500));
  EXPECT_EQ(host.exits, std::vector<int>{0});
  EXPECT_TRUE(state->tabs().empty());
  EXPECT_FALSE(tabHeardOfItsPage());
}

TEST_F(FirstTabTest, WhatThePreparedPageAsksWaitsUntilItShows) {
  const auto view = startBehindTheSplash();
  ASSERT_NE(view, nullptr);
  loadThePage(*view);
  // Empty means not answered yet. The checks below ask only whether an answer came, so a refused
  // permission would count as one too.
  std::optional<bool> permission;
  std::optional<NewWindowHandling> window;
  // Declared after the two results, so it is destroyed before them: the spawned tasks write to
  // them by reference.
  TaskScope scope(loop);
  scope.spawn(
      [](Task<bool> t, std::optional<bool>& out) -> Task<void> {
        out = co_await std::move(t);
      }(view->events.onPermissionRequest({"https://plat.test", {"notifications"}}), permission),
      "permission");
  scope.spawn(
      [](Task<NewWindowHandling> t, std::optional<NewWindowHandling>& out) -> Task<void> {
        out = co_await std::move(t);
      }(view->events.onNewWindow({"https://plat.test/curso.php", true, "https://plat.test"}), window),
      "window");
  // Unlike the two requests above, a file is turned down at once and not held until the tab shows.
  EXPECT_EQ(view->pageMadeFile({"data:,x", "x.txt", "text/plain"}, "x"), std::nullopt) << "no file from a hidden page";
  EXPECT_FALSE(log.has("📥 Descarga de la página"));
  loop.advance(Millis(100));
  EXPECT_FALSE(permission) << "no question over the splash";
  EXPECT_FALSE(window);
  EXPECT_EQ(state->tabs().size(), 0u);

  loop.advance(Millis(1000));
  EXPECT_TRUE(permission) << "answered once the tab shows";
  EXPECT_TRUE(window);
  ASSERT_FALSE(state->tabs().empty());
  // The held new-window request is released at the same moment, and must not take the first tab's
  // id or place.
  EXPECT_EQ(state->tabs()[0]->id, "tab_1") << "the first tab comes first";
}

TEST_F(FirstTabTest, ACheckThatAnswersFirstOpensTheTabOnceTheStartUrlIsRead) {
  // This gate answers within initState(), so checkingVersion() is already false before the loop
  // has turned once.
  NoUpdateVersionGate atOnce;
  startWithViews(atOnce);
  EXPECT_FALSE(state->checkingVersion());
  EXPECT_TRUE(state->tabs().empty()) << "the start URL is read on the next turn";
  loop.runUntilIdle();
  ASSERT_EQ(state->tabs().size(), 1u);
  ASSERT_EQ(factory.made.size(), 1u);
  loadThePage(*factory.made[0]);
  // No time has to pass here: the events reach the tab without waiting for a check.
  loop.runUntilIdle();
  EXPECT_TRUE(log.has("✅ Cargado [tab_1]")) << "a view made for a shown tab holds nothing back";
}

}  // namespace
}  // namespace orvia::screen_state_test
