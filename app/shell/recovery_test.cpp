// Recovery on the virtual clock: the retry tick, the reload routine's
// fallbacks, and a tab whose page process died.
#include "app/shell/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/screen_state_test.h"

namespace orvia {
namespace {

using testing::FakeBrowserController;

// Starts each test with one tab whose view exists and whose page has finished loading, so that it
// carries no error mark.
class RecoveryTest : public screen_state_test::StartedScreenTest {
 protected:
  void SetUp() override {
    services.browserViews = &factory;
    start();
    ASSERT_EQ(factory.made.size(), 1u);
    created(0);
  }
  // The view reports its controller, and a page that finished loading.
  void created(std::size_t i) {
    auto& made = *factory.made.at(i);
    made.events.onCreated(made.controller);
    made.controller->current = "https://plat.test/sistema/p" + std::to_string(i) + ".php";
    made.events.onLoadFinished(*made.controller, made.controller->current);
    loop.runUntilIdle();
  }
  FakeBrowserController& view(std::size_t i) { return *factory.made.at(i)->controller; }
  // Reloads and loads only, without the title and history questions.
  static std::vector<std::string> moves(const FakeBrowserController& c) {
    std::vector<std::string> out;
    std::copy_if(c.calls.begin(), c.calls.end(), std::back_inserter(out),
                 [](const std::string& call) { return call == "reload" || call.starts_with("load "); });
    return out;
  }
};

TEST_F(RecoveryTest, TheRetryTickReloadsEveryMarkedTabThatHasAView) {
  state->_addNewTab();
  state->_addNewTab();
  created(1);  // the third tab never gets its view
  for (const auto& tab : state->tabs()) tab->errorMessage = kSinConexion;
  // Calls from the start-up would otherwise count as retries.
  for (auto& made : factory.made) made->controller->calls.clear();
  // One retry period. The third tab is marked too, but without a controller the tick passes it
  // over.
  loop.advance(Millis(5000));
  EXPECT_EQ(moves(view(0)), std::vector<std::string>{"reload"}) << "a hidden tab is retried too";
  EXPECT_EQ(moves(view(1)), std::vector<std::string>{"reload"});
  EXPECT_TRUE(moves(view(2)).empty());
  // The fake records the reload but reports no finished load, so the mark remains and the next
  // tick tries again.
  loop.advance(Millis(5000));
  EXPECT_EQ(moves(view(0)).size(), 2u) << "the mark stays until a load completes";
}

TEST_F(RecoveryTest, ManualReloadWorksWhileTheWindowIsAway) {
  const auto tab = state->tabs()[0];
  tab->errorMessage = kSinConexion;
  // From here both ticks return early, so 20 s, four retry periods, pass without a reload.
  host.observer(AppLifecycleState::paused);
  view(0).calls.clear();
  loop.advance(Millis(20000));
  EXPECT_TRUE(moves(view(0)).empty());
  // The manual reload does not ask whether the app is in the foreground, and it clears the mark
  // before the view has answered anything.
  state->run(state->recovery()._reloadActiveTab(), "reload");
  loop.runUntilIdle();
  EXPECT_EQ(moves(view(0)), std::vector<std::string>{"reload"});
  EXPECT_FALSE(tab->errorMessage);
}

TEST_F(RecoveryTest, AReloadThatFailsTwiceGivesUpQuietly) {
  const auto tab = state->tabs()[0];
  // Fails in both ways a view can: reload() throws, and loadUrl() returns an error. The valid
  // current address makes the routine choose the reload first.
  struct FailingTwice final : BrowserViewController {
    std::vector<std::string> calls;
    Task<Status> loadUrl(std::string url, Headers) override {
      calls.push_back("load " + url);
      co_return Error{"gone"};
    }
    Task<Status> reload() override {
      calls.emplace_back("reload");
      throw std::runtime_error("engine gone");
    }
    Task<Status> goBack() override { co_return okStatus(); }
    Task<Status> goForward() override { co_return okStatus(); }
    Task<bool> canGoBack() override { co_return false; }
    Task<bool> canGoForward() override { co_return false; }
    Task<std::optional<std::string>> currentUrl() override { co_return "https://plat.test/x"; }
    Task<Result<ScriptValue>> runScript(std::string) override { co_return ScriptValue{}; }
    void addScriptHandler(std::string, ScriptHandler) override {}
    Task<Status> pauseTimers() override { co_return okStatus(); }
  };
  auto failing = std::make_shared<FailingTwice>();
  tab->controller = failing;
  log.clear();
  state->run(state->recovery()._recargarTab(tab), "t");
  loop.runUntilIdle();
  // The thrown reload leads to one load of the base URL and no third try. That load returns its
  // error instead of throwing, so the last catch and its log line are not reached.
  EXPECT_EQ(failing->calls, (std::vector<std::string>{"reload", "load https://plat.test"}));
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(RecoveryTest, ACrashedPageShowsTheCardAndComesBackThroughTheRetryTick) {
  state->_addNewTab();
  created(1);
  const auto crashed = state->tabs()[0];
  const auto other = state->tabs()[1];
  // A per-error reload was pending when the process died.
  factory.made[0]->events.onLoadError({"https://plat.test/x", FrameKind::Main, "reset"});
  view(0).calls.clear();
  // The terminated process must mark only its own tab and cancel the reload that the load error
  // above had planned.
  factory.made[0]->events.onProcessTerminated("crashed");
  EXPECT_TRUE(logged("💥 Proceso de la página terminado [tab_1]: crashed"));
  EXPECT_EQ(crashed->errorMessage, kSinConexion);
  EXPECT_FALSE(crashed->isLoading);
  EXPECT_FALSE(other->errorMessage);

  // The wait is split to tell the two reloads apart: the per-error one would have shown within
  // 1500 ms, while the retry tick comes at 1500 + 3500 = 5000 ms.
  loop.advance(Millis(1500));
  EXPECT_TRUE(moves(view(0)).empty()) << "the per-error reload was dropped";
  loop.advance(Millis(3500));
  EXPECT_EQ(moves(view(0)), std::vector<std::string>{"reload"});
  EXPECT_TRUE(moves(view(1)).empty());

  // A started load proves nothing yet, so the mark goes only when the load finishes.
  factory.made[0]->events.onLoadStarted("https://plat.test/sistema/p0.php");
  EXPECT_EQ(crashed->errorMessage, kSinConexion) << "the card stays until the page is back";
  factory.made[0]->events.onLoadFinished(view(0), std::string("https://plat.test/sistema/p0.php"));
  loop.runUntilIdle();
  EXPECT_FALSE(crashed->errorMessage);
  EXPECT_FALSE(crashed->isLoading);
}

// The platform refuses every connection for two minutes, then comes back.
// Each view answers a load or a reload as WebKit does with a closed port: it
// starts, then fails while the platform is down and finishes once it is up.
// Nothing counts the retry tick's reloads, so no tab may give up on the way.
TEST_F(RecoveryTest, TwoMinutesWithoutThePlatformThenEveryTabComesBackWithoutAPress) {
  state->_addNewTab();
  state->_addNewTab();
  created(1);
  created(2);
  bool down = true;
  // For each view, how many recorded calls have been looked at; a later round goes on from there
  // and answers no call twice.
  std::vector<std::size_t> answered(factory.made.size());
  std::vector<std::vector<Clock::time_point>> tries(factory.made.size());
  const auto answer = [&] {
    for (std::size_t i = 0; i < factory.made.size(); ++i) {
      auto& made = *factory.made[i];
      // The size is read again on each pass and the call is copied, because the events sent below
      // may make the screen add calls to this same list.
      for (; answered[i] < made.controller->calls.size(); ++answered[i]) {
        const std::string call = made.controller->calls[answered[i]];
        if (call != "reload" && !call.starts_with("load ")) continue;
        const std::string url = *made.controller->current;
        tries[i].push_back(loop.now());
        made.events.onLoadStarted(url);
        if (down)
          made.events.onLoadError({url, FrameKind::Main, "Could not connect: Connection refused"});
        else
          made.events.onLoadFinished(*made.controller, url);
      }
    }
    loop.runUntilIdle();
  };
  // Every tab was on its way to a page when the platform went away.
  for (std::size_t i = 0; i < factory.made.size(); ++i) {
    // Copied before the events, as they may lead to changes in the controller it comes from.
    const std::string url = *view(i).current;
    factory.made[i]->events.onLoadStarted(url);
    factory.made[i]->events.onLoadError({url, FrameKind::Main, "Could not connect: Connection refused"});
  }
  const auto outageStart = loop.now();
  // Small steps answer a try within 100 ms of virtual time, about as fast as a refused connection.
  // One jump of two minutes would leave the tries unanswered until the end.
  while (loop.now() - outageStart < std::chrono::minutes(2)) {
    loop.advance(Millis(100));
    answer();
  }
  for (std::size_t i = 0; i < factory.made.size(); ++i) {
    const auto& tab = *state->tabs()[i];
    EXPECT_EQ(tab.errorMessage, kSinConexion) << "tab " << i << " shows the card";
    ASSERT_FALSE(tries[i].empty());
    // The check between neighbouring tries cannot see a tab that stopped early, so the time since
    // its last try is checked as well.
    EXPECT_LE(loop.now() - tries[i].back(), Millis(5000)) << "tab " << i << " stopped trying before the end";
    for (std::size_t t = 1; t < tries[i].size(); ++t)
      EXPECT_LE(tries[i][t] - tries[i][t - 1], Millis(5000)) << "tab " << i << ", try " << t;
    // Six quick reloads, then one every 5 s for the rest of the two minutes.
    EXPECT_GE(tries[i].size(), 6u + 110 / 5) << "tab " << i;
  }

  down = false;
  // One full retry period holds a tick wherever the outage ended within it, so each marked tab
  // gets a reload, which answer() now lets finish.
  loop.advance(Millis(5000));
  answer();
  for (std::size_t i = 0; i < factory.made.size(); ++i) {
    const auto& tab = *state->tabs()[i];
    EXPECT_FALSE(tab.errorMessage) << "tab " << i << " still shows the card";
    EXPECT_FALSE(tab.isLoading) << "tab " << i;
    EXPECT_EQ(tab.retryCount, 0);
  }
  // The third tab was opened last and so was active when the outage began.
  EXPECT_EQ(state->tabList().active()->id, "tab_3") << "recovery never switches tabs";
}

TEST_F(RecoveryTest, ACrashAfterTheScreenWentAwayChangesNothing) {
  const auto tab = state->tabs()[0];
  state->dispose();
  // The fake view outlives the disposed state and can still report; the test's own pointer to the
  // tab shows that no mark was set.
  factory.made[0]->events.onProcessTerminated("terminated");
  EXPECT_FALSE(tab->errorMessage);
}

}  // namespace
}  // namespace orvia
