/*
 * Follows the screen state from construction through start-up, pausing and resuming, stalled loads
 * and reloads to disposal. Time moves only when a test advances the virtual clock, so each
 * deadline can be checked just before and just after it falls due. Fakes record what reaches them:
 * the journal holds the order of service calls, the host its rebuilds and exits, and the
 * controller the commands sent to a tab. Most tests begin with the first tab open, then set tab
 * fields by hand to bring about the situation they need.
 */
#include "app/shell/screen_state_test.h"

namespace orvia::screen_state_test {
namespace {

TEST_F(ScreenStateTest, StartsWithTheDocumentedInitialValues) {
  // Only constructs the state; without initState no timer runs and no service has been asked for
  // anything.
  make();
  EXPECT_TRUE(state->checkingVersion());
  EXPECT_TRUE(state->tabs().empty());
  EXPECT_EQ(state->activeTabId(), "");
  EXPECT_EQ(state->tabCounter(), 0);
  EXPECT_TRUE(state->appInForeground());
  EXPECT_FALSE(state->wasPaused());
  EXPECT_FALSE(state->fcmToken());
  EXPECT_FALSE(state->deviceId());
  EXPECT_EQ(state->appVersion(), "");
  EXPECT_FALSE(state->hasErrorRetryTimer());
  EXPECT_EQ(state->allowedHosts().size(), 18u);
  EXPECT_EQ(state->baseUrl(), "https://plat.test");
  // The active id is still empty, so no tab can match it.
  EXPECT_THROW(state->_activeTab(), StateError);
}

TEST_F(ScreenStateTest, InitialisationRunsItsStepsInOrderAndOpensTheFirstTab) {
  make()->initState();
  // The clock has not moved, so these steps all happen before initState returns to the test. The
  // last URL is not read yet, as the first tab waits for the check.
  const Journal expected{"observe", "get device_id", "set device_id", "package", "check"};
  EXPECT_EQ(journal, expected);
  EXPECT_TRUE(state->hasErrorRetryTimer());
  EXPECT_EQ(state->appVersion(), "5.1.19+51");
  EXPECT_TRUE(state->checkingVersion()) << "the splash stays while the check runs";

  loop.advance(Millis(1000));
  EXPECT_FALSE(state->checkingVersion());
  ASSERT_EQ(state->tabs().size(), 1u);
  const TabData& first = *state->tabs()[0];
  EXPECT_EQ(first.id, "tab_1");
  EXPECT_EQ(state->activeTabId(), "tab_1");
  EXPECT_EQ(first.url, "https://plat.test");
  EXPECT_EQ(first.title, "Nueva pestaña");
  EXPECT_TRUE(first.isLoading);
}

TEST_F(ScreenStateTest, ForcedUpdateShowsTheDialogThenExitsWithoutATab) {
  // Timeline: the check answers at 1000 ms and opens the dialog, which closes at 1500 ms; only
  // then does the app exit with code 0. The version check stays marked as running, so no tab opens
  // behind the dialog.
  gate.answer = {true, true, "5.2.0", "msg", "https://plat.test/setup.exe"};
  make()->initState();
  loop.advance(Millis(1000));
  EXPECT_EQ(gate.dialogs, std::vector<std::string>{"5.2.0 https://plat.test/setup.exe"});
  EXPECT_TRUE(host.exits.empty()) << "exit only once the dialog has closed";
  loop.advance(Millis(500));
  EXPECT_EQ(host.exits, std::vector<int>{0});
  EXPECT_TRUE(state->tabs().empty());
  EXPECT_TRUE(state->checkingVersion());
}

TEST_F(ScreenStateTest, OptionalUpdateIsIgnored) {
  // The second flag is false here, so start-up goes on to the first tab, which startToFirstTab
  // itself asserts.
  gate.answer = {true, false, "5.2.0", std::nullopt, std::nullopt};
  startToFirstTab();
  EXPECT_TRUE(gate.dialogs.empty());
}

TEST_F(ScreenStateTest, PeriodicRebuildEveryFiveSecondsStopsAffectingTheScreenAfterDisposal) {
  startToFirstTab();
  const int before = host.rebuilds;
  // Whatever the timer's phase, a span of 5 s holds one tick and the 10 s after it two more.
  loop.advance(Millis(5000));
  EXPECT_EQ(host.rebuilds, before + 1);
  loop.advance(Millis(10000));
  EXPECT_EQ(host.rebuilds, before + 3);

  state->dispose();
  EXPECT_FALSE(state->hasErrorRetryTimer());
  // Taken after dispose, so that only later rebuilds would count.
  const int atDispose = host.rebuilds;
  loop.advance(Millis(20000));
  EXPECT_EQ(host.rebuilds, atDispose);
  // Disposal cancels the error retry timer but not these, so their callbacks have to notice for
  // themselves that the screen is gone.
  EXPECT_GE(loop.pendingCount(), 2u) << "the unkept timers go on ticking";

  // ... but touch nothing: a stalled tab is not marked after disposal.
  TabData& tab = *state->tabs()[0];
  // Makes the tab look stalled: 30 s of loading is well past the 20 s at which the watchdog would
  // mark it on a live screen.
  tab.isLoading = true;
  tab.loadStartedAt = loop.now();
  loop.advance(Millis(30000));
  EXPECT_FALSE(tab.errorMessage);
}

TEST_F(ScreenStateTest, DisposalCancelsAPendingTabRetry) {
  startToFirstTab();
  TabData& tab = state->_activeTab();
  auto controller = attachController(tab);
  // The retry falls due at 1500 ms, inside the 3000 ms that pass after disposal, so an uncancelled
  // timer would leave a call on the controller.
  tab.retryTimer = Timer::start(loop, Timer::Kind::OneShot, Millis(1500),
                                [&] { state->run(state->_recargarTab(state->tabs()[0]), "retry"); });
  state->dispose();
  loop.advance(Millis(3000));
  EXPECT_TRUE(controller->calls.empty());
  // Being last also shows that no preference was read or written after the host stopped observing.
  EXPECT_EQ(journal.back(), "unobserve");
}

// The stored flag covers two effects that go together: the last URL is saved and the page's timers
// are paused.
struct LifecycleCase {
  std::vector<AppLifecycleState> states;
  bool foreground;
  bool wasPaused;
  bool stored;
  friend void PrintTo(const LifecycleCase& c, std::ostream* os) {
    for (auto s : c.states) *os << static_cast<int>(s) << ' ';
  }
};

class LifecycleTest : public ScreenStateTest, public ::testing::WithParamInterface<LifecycleCase> {};

TEST_P(LifecycleTest, UpdatesForegroundPauseMarkAndLastUrl) {
  startToFirstTab();
  auto controller = attachController(state->_activeTab());
  // The address to be saved comes from the controller, not from the tab's own url.
  controller->current = "https://plat.test/sistema/curso.php";
  for (auto s : GetParam().states) host.observer(s);
  loop.runUntilIdle();
  EXPECT_EQ(state->appInForeground(), GetParam().foreground);
  EXPECT_EQ(state->wasPaused(), GetParam().wasPaused);
  EXPECT_EQ(prefs.store.values.count("ultima_url") == 1, GetParam().stored);
  const bool paused = std::count(controller->calls.begin(), controller->calls.end(), "pauseTimers") > 0;
  EXPECT_EQ(paused, GetParam().stored);
}

using S = AppLifecycleState;
// Hidden and inactive only take the app out of the foreground; paused alone also sets the pause
// mark and stores the URL. Resuming clears the mark but leaves the stored URL in place.
INSTANTIATE_TEST_SUITE_P(States, LifecycleTest,
                         ::testing::Values(LifecycleCase{{S::hidden}, false, false, false},
                                           LifecycleCase{{S::inactive}, false, false, false},
                                           LifecycleCase{{S::paused}, false, true, true},
                                           // Coming back clears the pause mark, so recovery resumes.
                                           LifecycleCase{{S::paused, S::resumed}, true, false, true},
                                           LifecycleCase{{S::inactive, S::resumed}, true, false, false}));

TEST_F(ScreenStateTest, PausedWithoutControllerOrTabStoresNothingAndRaisesNothing) {
  make()->initState();
  EXPECT_NO_THROW(host.observer(S::paused));  // no tab yet
  loop.advance(Millis(1000));
  EXPECT_NO_THROW(host.observer(S::paused));  // tab without a view
  loop.runUntilIdle();
  EXPECT_EQ(prefs.store.values.count("ultima_url"), 0u);
  // Errors inside a launched operation are logged rather than thrown to the caller, so the
  // no-throw checks alone would miss them.
  EXPECT_FALSE(log.has("Unhandled"));
}

TEST_F(ScreenStateTest, WatchdogMarksOnlyTheActiveTabAfterTwentyWholeSeconds) {
  startToFirstTab();
  state->_addNewTab();  // tab_2 active
  // Both tabs get the same age, so being active is the only thing that can set them apart.
  for (auto& tab : state->tabs()) tab->loadStartedAt = loop.now();
  // 19.9 s counts as 19 whole seconds, one short of the limit; the next 100 ms make it 20.
  loop.advance(Millis(19900));
  state->_watchdogTick();
  EXPECT_FALSE(state->_activeTab().errorMessage);
  loop.advance(Millis(100));
  state->_watchdogTick();
  EXPECT_EQ(state->_activeTab().errorMessage, "SIN CONEXIÓN A INTERNET");
  EXPECT_TRUE(state->_activeTab().isLoading);
  EXPECT_FALSE(state->tabs()[0]->errorMessage) << "a hidden tab is not watched";
}

TEST_F(ScreenStateTest, WatchdogAndRetryRestWhileTheWindowIsInTheBackground) {
  startToFirstTab();
  TabData& tab = state->_activeTab();
  auto controller = attachController(tab);
  controller->current = "https://plat.test/x";
  tab.loadStartedAt = loop.now();
  host.observer(S::inactive);
  // Longer than the 20 s limit, so only the background state keeps the tab unmarked.
  loop.advance(Millis(30000));
  EXPECT_FALSE(tab.errorMessage);

  // Marked by hand, because the watchdog is resting and the retry acts on a marked tab.
  tab.errorMessage = kSinConexion;
  loop.advance(Millis(10000));
  EXPECT_TRUE(controller->calls.empty());

  host.observer(S::resumed);
  loop.advance(Millis(5000));
  // One reload only: ticks skipped in the background are not made up for later.
  EXPECT_EQ(controller->calls, std::vector<std::string>{"reload"});
}

TEST_F(ScreenStateTest, RecargarTabReloadsOrLoadsTheLastGoodUrl) {
  startToFirstTab();
  auto tab = state->tabs()[0];
  auto controller = attachController(*tab);

  // The view shows a real page, so a plain reload is enough.
  controller->current = "https://plat.test/a";
  state->run(state->_recargarTab(tab), "t");
  EXPECT_EQ(controller->calls.back(), "reload");

  // Reloading a blank view would bring back the blank page, so the tab's own address is loaded
  // instead.
  controller->current = "about:blank";
  tab->url = "https://plat.test/b";
  state->run(state->_recargarTab(tab), "t");
  EXPECT_EQ(controller->calls.back(), "load https://plat.test/b");
  EXPECT_TRUE(log.has("↪️ WebView en about:blank → loadUrl(https://plat.test/b) [tab_1]"));

  // Neither the view nor the tab has a usable address now, which leaves the base URL.
  tab->url = "about:srcdoc";
  controller->current.reset();
  state->run(state->_recargarTab(tab), "t");
  EXPECT_EQ(controller->calls.back(), "load https://plat.test");

  controller->current = "https://plat.test/a";
  controller->failNextOperation = true;
  state->run(state->_recargarTab(tab), "t");
  EXPECT_EQ(controller->calls.back(), "load https://plat.test") << "a failure falls back to the base URL";
}

TEST_F(ScreenStateTest, ManualReloadClearsTheMarkAndCancelsThePendingRetry) {
  startToFirstTab();
  TabData& tab = state->_activeTab();
  auto controller = attachController(tab);
  controller->current = "https://plat.test/a";
  tab.errorMessage = kSinConexion;
  tab.retryCount = 4;
  bool retried = false;
  // Due at 1500 ms; the 2000 ms below would let it fire if the manual reload had left it pending.
  tab.retryTimer = Timer::start(loop, Timer::Kind::OneShot, Millis(1500), [&] { retried = true; });
  state->run(state->_reloadActiveTab(), "reload");
  EXPECT_FALSE(tab.errorMessage);
  EXPECT_EQ(tab.retryCount, 0);
  EXPECT_TRUE(tab.isLoading);
  loop.advance(Millis(2000));
  EXPECT_FALSE(retried);
  EXPECT_EQ(controller->calls, std::vector<std::string>{"reload"});
}

}  // namespace
}  // namespace orvia::screen_state_test
