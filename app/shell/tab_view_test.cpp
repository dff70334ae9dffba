// How a tab's record follows what its browser view reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/browser/tab_view_setup.h"
#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"
#include "app/shell/screen_state.h"
#include "app/shell/shell_test.h"

namespace orvia {
namespace {

// Drives a real screen state with fakes around it: the tests raise the browser view's events by
// hand, move time with the manual loop, and then read the tab's record, the controller's recorded
// calls, the stored preferences and the log.
class TabViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink holds this fixture's address, so TearDown must remove it before the fixture goes.
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
    PlatformServices services;
    services.browserViews = &factory;
    services.preferences = &prefs;
    Deployment d = productionDeployment();
    d.baseUrl = "https://plat.test";
    state = WebViewScreenState::create({loop, host, d, services, gate});
    state->initState();
    // Runs the start-up tasks to the end, so that the first tab exists for at(0).
    loop.runUntilIdle();
    tab = state->tabs().at(0);
    state->_buildWebViewForTab(tab);
    view = factory.made.at(0);
    view->events.onCreated(view->controller);
    // Set aside and then cleared, so that later counts of calls start at zero.
    scriptHandlers = view->controller->calls;
    view->controller->calls.clear();
  }
  void TearDown() override { setLogSink(nullptr); }
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  void finish(const std::string& url) {
    view->events.onLoadFinished(*view->controller, url);
    loop.runUntilIdle();
  }

  std::vector<std::string> log;
  // Members are destroyed in reverse order, so the loop, the host and the fakes that state was
  // given outlive the fixture's hold on it.
  testing::ManualExecutor loop;
  testing::FakeScreenHost host;
  testing::FakeBrowserViewFactory factory;
  testing::FakePreferences prefs;
  NoUpdateVersionGate gate;
  std::shared_ptr<WebViewScreenState> state;
  std::shared_ptr<TabData> tab;
  std::shared_ptr<testing::FakeBrowserViewFactory::Made> view;
  TaskScope scope{loop};
  std::vector<std::string> scriptHandlers;  // what the view's creation registered
};

TEST_F(TabViewTest, ViewIsMadeOnceWithTheAppConfiguration) {
  // SetUp has already built the view, so these are the second and third requests for it.
  EXPECT_EQ(state->_buildWebViewForTab(tab), state->_buildWebViewForTab(tab));
  ASSERT_EQ(factory.made.size(), 1u);
  EXPECT_EQ(view->initialUrl, "https://plat.test");
  EXPECT_EQ(view->config.userAgent,
            "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile "
            "Safari/537.36 ORVIA-Vantix");
  EXPECT_NE(view->config.pageScript.find("stripe\\\\.com"), std::string::npos);
  EXPECT_EQ(tab->controller, view->controller);
  EXPECT_FALSE(tab->isLoading) << "the view exists";
  EXPECT_EQ(scriptHandlers, (std::vector<std::string>{"handler ORVIACompartir", "handler ORVIADescargar",
                                                      "handler ORVIAImprimir", "handler RIDIROZI"}));
}

TEST_F(TabViewTest, LoadStartAndFinishUpdateTheRecordAndTheLastUrl) {
  view->events.onLoadStarted("https://plat.test/curso.php");
  EXPECT_TRUE(tab->isLoading);
  EXPECT_TRUE(tab->loadStartedAt.has_value());
  EXPECT_TRUE(logged("📄 Cargando [tab_1]: https://plat.test/curso.php"));

  view->controller->back = true;
  finish("https://plat.test/curso.php");
  EXPECT_FALSE(tab->isLoading);
  EXPECT_FALSE(tab->loadStartedAt.has_value());
  EXPECT_EQ(tab->url, "https://plat.test/curso.php");
  EXPECT_TRUE(tab->canGoBack);
  EXPECT_EQ(tab->title, "ORVIA") << "no title from the page";
  EXPECT_EQ(prefs.values["ultima_url"], "https://plat.test/curso.php");
  EXPECT_TRUE(logged("✅ Cargado [tab_1]: https://plat.test/curso.php"));

  // This address fails the wiring's URL check, so neither the record's URL nor the stored page
  // moves; the rest of a finished load still applies.
  finish("about:blank");
  EXPECT_EQ(tab->url, "https://plat.test/curso.php") << "about: pages are not the tab's URL";
  EXPECT_EQ(prefs.values["ultima_url"], "https://plat.test/curso.php");
}

TEST_F(TabViewTest, SignInLoadsSendTheStopTrackingCallAndLogItsFailure) {
  // The wiring compares the lower-cased address, so LOGIN.php counts as /login.
  view->events.onLoadStarted("https://plat.test/LOGIN.php");
  loop.runUntilIdle();
  EXPECT_TRUE(logged("RIDIROZI -> stop por login/logout"));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& l) { return l.starts_with("RIDIROZI stop: "); }));
}

TEST_F(TabViewTest, SevenMainFrameErrorsGiveSixReloadsThenTheOfflineMark) {
  int reloads = 0;
  // Errors 1 to 6 find a retry count of 0 to 5 and each schedules a reload; the seventh finds 6,
  // above the limit of 5, and sets the mark instead.
  for (int error = 1; error <= 7; ++error) {
    view->events.onLoadError({"https://plat.test/", FrameKind::Main, "connection refused"});
    loop.advance(Millis(1499));
    // Counting starts 1 ms before the delay ends, so a reload that came early would be missed and
    // the total would fall below six.
    const auto before = view->controller->calls.size();
    loop.advance(Millis(1));
    reloads += static_cast<int>(view->controller->calls.size() - before);
  }
  EXPECT_EQ(reloads, 6);
  EXPECT_EQ(tab->errorMessage, "SIN CONEXIÓN A INTERNET");
  EXPECT_FALSE(tab->isLoading);
  EXPECT_TRUE(logged("❌ Error [tab_1]: connection refused"));

  finish("https://plat.test/");
  EXPECT_FALSE(tab->errorMessage) << "a completed load clears the mark";
  EXPECT_EQ(tab->retryCount, 0);
}

TEST_F(TabViewTest, ANewErrorReplacesThePendingReloadAndSubFrameErrorsCountNothing) {
  view->events.onLoadError({"https://plat.test/", FrameKind::Main, "e1"});
  loop.advance(Millis(1000));
  // The first reload was due at 1500 ms; this error at 1000 ms moves it to 2500 ms, so 2000 ms
  // shows none and 2500 ms shows one.
  view->events.onLoadError({"https://plat.test/", FrameKind::Main, "e2"});
  loop.advance(Millis(1000));
  EXPECT_TRUE(view->controller->calls.empty()) << "the first reload was replaced";
  loop.advance(Millis(500));
  EXPECT_EQ(view->controller->calls.size(), 1u);

  view->events.onLoadError({"https://cdn.test/x.png", FrameKind::Sub, "gone"});
  // e1 and e2 made it 2; the sub-frame error returns before the counter.
  EXPECT_EQ(tab->retryCount, 2);
  EXPECT_TRUE(logged("❌ Error recurso (ignorado): gone"));
}

TEST_F(TabViewTest, HistoryUpdatesRefreshTheButtonsAndClosingDropsTheView) {
  view->controller->forward = true;
  view->events.onHistoryUpdated(*view->controller, "https://plat.test/x", false);
  loop.runUntilIdle();
  EXPECT_TRUE(tab->canGoForward);

  // TabList refuses to remove the last tab, so a second one is needed before tab_1 can be closed.
  state->_addNewTab();
  state->_closeTab("tab_1");
  EXPECT_TRUE(view->destroyed);
}

TEST(TabCaptionTest, CutsAtEighteenUtf16Units) {
  // A longer title keeps 18 units and gains an ellipsis. In the emoji case, 17 digits and a
  // two-unit character make 19; cutting at 18 would split the pair, so only the digits stay.
  const std::pair<std::string, std::string> cases[] = {
      {"Panel principal", "Panel principal"},         {"123456789012345678", "123456789012345678"},
      {"1234567890123456789", "123456789012345678…"}, {"Calificación del año 2026", "Calificación del a…"},
      {"12345678901234567😀", "12345678901234567…"},  // no half of a surrogate pair
  };
  for (const auto& [title, caption] : cases) EXPECT_EQ(tabCaption(title), caption) << title;
}

TEST_F(TabViewTest, EveryFinishedLoadRunsThePageRoutinesOnItsView) {
  finish("https://plat.test/curso.php");
  EXPECT_TRUE(logged("⚠️ Error obteniendo token fresco: no hay mensajería push en este sistema"));
  const auto scripts = [&] {
    return std::count_if(view->controller->calls.begin(), view->controller->calls.end(),
                         [](const std::string& c) { return c.find("__iosTextInputFix") != std::string::npos; });
  };
  loop.advance(Millis(9'999));
  EXPECT_EQ(scripts(), 0);
  loop.advance(Millis(1));
  EXPECT_EQ(scripts(), 1) << "the fix follows the token routine's ten-second wait";
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.starts_with("⚠️ No se pudo inyectar token: _fcmToken=null, _deviceId=");
  }));
  // _onLoadStop awaits the page routines outside its attached check, so they still run after this.
  state->dispose();
  finish("https://plat.test/otra.php");
  loop.advance(Millis(10'000));
  EXPECT_EQ(scripts(), 2) << "also when the screen has gone";
}

TEST_F(TabViewTest, WindowsNobodyClickedForOpenAtMostOnceASecondPerView) {
  const std::size_t before = state->tabs().size();
  auto ask = [&](bool userGesture) {
    std::optional<NewWindowHandling> out;
    // The coroutine lambda takes everything as parameters because captures would die with the
    // temporary closure. It writes through a reference to out, so the loop must finish it before
    // ask returns.
    scope.spawn(
        [](BrowserViewEvents& e, NewWindowRequest r, std::optional<NewWindowHandling>& o)
            -> Task<void> { o = co_await e.onNewWindow(std::move(r)); }(
                view->events,
                NewWindowRequest{"https://app.orviaaula.com/aviso.php", userGesture, "https://app.orviaaula.com"}, out),
        "window");
    loop.runUntilIdle();
    return out;
  };
  // Time stands still here: the first request opens a tab, the second is refused and logged, and
  // the other 48 are refused silently.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ask(false), NewWindowHandling::Handled);
  EXPECT_EQ(state->tabs().size(), before + 1) << "a script loop opens one tab, not fifty";
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "🚫 Demasiadas ventanas sin gesto del usuario: https://app.orviaaula.com/aviso.php"),
            1)
      << "a loop does not fill the log either";
  EXPECT_EQ(ask(true), NewWindowHandling::Handled);
  EXPECT_EQ(state->tabs().size(), before + 2) << "what the user clicked is never held back";
  // Exactly 1000 ms is enough, since the wiring refuses only a shorter gap; the clicked window did
  // not restart that time.
  loop.advance(Millis(1000));
  ask(false);
  EXPECT_EQ(state->tabs().size(), before + 3);
}

}  // namespace
}  // namespace orvia
