#include "app/shell/screen_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

using testing::FakeBrowserController;
using testing::ManualExecutor;

using Journal = std::vector<std::string>;

class RecordingHost final : public ScreenHost {
 public:
  explicit RecordingHost(Journal& j) : journal(j) {}
  Journal& journal;
  int rebuilds = 0;
  std::vector<int> exits;
  std::function<void(AppLifecycleState)> observer;
  void requestRebuild() override { ++rebuilds; }
  void observeLifecycle(std::function<void(AppLifecycleState)> o) override {
    journal.push_back("observe");
    observer = std::move(o);
  }
  void stopObservingLifecycle() override {
    journal.push_back("unobserve");
    observer = nullptr;
  }
  void exitProcess(int code) override { exits.push_back(code); }
};

class RecordingPreferences final : public PreferencesStore {
 public:
  explicit RecordingPreferences(Journal& j) : journal(j) {}
  Journal& journal;
  testing::FakePreferences store;
  Task<Result<std::optional<std::string>>> getString(std::string key) override {
    journal.push_back("get " + key);
    co_return co_await store.getString(key);
  }
  Task<Status> setString(std::string key, std::string value) override {
    journal.push_back("set " + key);
    co_return co_await store.setString(key, value);
  }
};

class RecordingPackageInfo final : public PackageInfoSource {
 public:
  explicit RecordingPackageInfo(Journal& j) : journal(j) {}
  Journal& journal;
  testing::FakePackageInfo fake;
  Task<Result<PackageInfo>> load() override {
    journal.push_back("package");
    co_return co_await fake.load();
  }
};

// Answers after one second of virtual time, as a network check would.
class ScriptedGate final : public VersionGate {
 public:
  explicit ScriptedGate(Journal& j) : journal(j) {}
  Journal& journal;
  VersionCheckResult answer;
  std::vector<std::string> dialogs;
  Task<VersionCheckResult> check() override {
    journal.push_back("check");
    co_await SleepFor{Millis(1000)};
    co_return answer;
  }
  Task<void> showUpdateDialog(std::string latest, std::optional<std::string>,
                              std::optional<std::string> url) override {
    dialogs.push_back(latest + " " + url.value_or(""));
    co_await SleepFor{Millis(500)};
  }
};

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { setLogSink(nullptr); }
  bool has(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
  }
};

Deployment testDeployment() {
  Deployment d = productionDeployment();
  d.baseUrl = "https://plat.test";
  return d;
}

class ScreenStateTest : public ::testing::Test {
 protected:
  ScreenStateTest() : host(journal), prefs(journal), package(journal), gate(journal) {}

  std::shared_ptr<WebViewScreenState> make() {
    PlatformServices services;
    services.preferences = &prefs;
    services.packageInfo = &package;
    state = WebViewScreenState::create({loop, host, testDeployment(), services, gate});
    return state;
  }
  // Starts the screen and lets the version check finish ("no update").
  void startToFirstTab() {
    make()->initState();
    loop.advance(Millis(1000));
    ASSERT_EQ(state->tabs().size(), 1u);
  }
  std::shared_ptr<FakeBrowserController> attachController(TabData& tab) {
    auto c = std::make_shared<FakeBrowserController>();
    tab.controller = c;
    return c;
  }

  LogCapture log;
  Journal journal;
  ManualExecutor loop;
  RecordingHost host;
  RecordingPreferences prefs;
  RecordingPackageInfo package;
  ScriptedGate gate;
  std::shared_ptr<WebViewScreenState> state;
};

TEST_F(ScreenStateTest, StartsWithTheDocumentedInitialValues) {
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
  EXPECT_THROW(state->_activeTab(), StateError);
}

TEST_F(ScreenStateTest, InitialisationRunsItsStepsInOrderAndOpensTheFirstTab) {
  make()->initState();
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
  gate.answer = {true, false, "5.2.0", std::nullopt, std::nullopt};
  startToFirstTab();
  EXPECT_TRUE(gate.dialogs.empty());
}

TEST_F(ScreenStateTest, PeriodicRebuildEveryFiveSecondsStopsAffectingTheScreenAfterDisposal) {
  startToFirstTab();
  const int before = host.rebuilds;
  loop.advance(Millis(5000));
  EXPECT_EQ(host.rebuilds, before + 1);
  loop.advance(Millis(10000));
  EXPECT_EQ(host.rebuilds, before + 3);

  state->dispose();
  EXPECT_FALSE(state->hasErrorRetryTimer());
  const int atDispose = host.rebuilds;
  loop.advance(Millis(20000));
  EXPECT_EQ(host.rebuilds, atDispose);
  EXPECT_GE(loop.pendingCount(), 2u) << "the unkept timers go on ticking";

  // ... but touch nothing: a stalled tab is not marked after disposal.
  TabData& tab = *state->tabs()[0];
  tab.isLoading = true;
  tab.loadStartedAt = loop.now();
  loop.advance(Millis(30000));
  EXPECT_FALSE(tab.errorMessage);
}

TEST_F(ScreenStateTest, DisposalCancelsAPendingTabRetry) {
  startToFirstTab();
  TabData& tab = state->_activeTab();
  auto controller = attachController(tab);
  tab.retryTimer = Timer::start(loop, Timer::Kind::OneShot, Millis(1500), [&] {
    state->run(state->_recargarTab(state->tabs()[0]), "retry");
  });
  state->dispose();
  loop.advance(Millis(3000));
  EXPECT_TRUE(controller->calls.empty());
  EXPECT_EQ(journal.back(), "unobserve");
}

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
  EXPECT_FALSE(log.has("Unhandled"));
}

TEST_F(ScreenStateTest, WatchdogMarksOnlyTheActiveTabAfterTwentyWholeSeconds) {
  startToFirstTab();
  state->_addNewTab();  // tab_2 active
  for (auto& tab : state->tabs()) tab->loadStartedAt = loop.now();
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
  loop.advance(Millis(30000));
  EXPECT_FALSE(tab.errorMessage);

  tab.errorMessage = kSinConexion;
  loop.advance(Millis(10000));
  EXPECT_TRUE(controller->calls.empty());

  host.observer(S::resumed);
  loop.advance(Millis(5000));
  EXPECT_EQ(controller->calls, std::vector<std::string>{"reload"});
}

TEST_F(ScreenStateTest, RecargarTabReloadsOrLoadsTheLastGoodUrl) {
  startToFirstTab();
  auto tab = state->tabs()[0];
  auto controller = attachController(*tab);

  controller->current = "https://plat.test/a";
  state->run(state->_recargarTab(tab), "t");
  EXPECT_EQ(controller->calls.back(), "reload");

  controller->current = "about:blank";
  tab->url = "https://plat.test/b";
  state->run(state->_recargarTab(tab), "t");
  EXPECT_EQ(controller->calls.back(), "load https://plat.test/b");
  EXPECT_TRUE(log.has("↪️ WebView en about:blank → loadUrl(https://plat.test/b) [tab_1]"));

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
  tab.retryTimer = Timer::start(loop, Timer::Kind::OneShot, Millis(1500), [&] { retried = true; });
  state->run(state->_reloadActiveTab(), "reload");
  EXPECT_FALSE(tab.errorMessage);
  EXPECT_EQ(tab.retryCount, 0);
  EXPECT_TRUE(tab.isLoading);
  loop.advance(Millis(2000));
  EXPECT_FALSE(retried);
  EXPECT_EQ(controller->calls, std::vector<std::string>{"reload"});
}

TEST_F(ScreenStateTest, TabIdsCountUpAndAreNeverReused) {
  startToFirstTab();
  state->_addNewTab();
  state->_closeTab("tab_2");
  state->_addNewTab(std::string("https://plat.test/n"));
  ASSERT_EQ(state->tabs().size(), 2u);
  EXPECT_EQ(state->tabs()[1]->id, "tab_3");
  EXPECT_EQ(state->tabs()[1]->url, "https://plat.test/n");
  EXPECT_EQ(state->activeTabId(), "tab_3");
}

TEST_F(ScreenStateTest, ClosingFollowsTheStripRules) {
  startToFirstTab();
  state->_closeTab("tab_1");
  EXPECT_EQ(state->tabs().size(), 1u) << "the last tab stays";

  state->_addNewTab();  // tab_2
  state->_addNewTab();  // tab_3
  state->_switchTab("tab_2");
  state->_closeTab("tab_2");  // active in the middle: right-hand neighbour
  EXPECT_EQ(state->activeTabId(), "tab_3");
  state->_addNewTab();  // tab_4, active and last
  state->_closeTab("tab_4");
  EXPECT_EQ(state->activeTabId(), "tab_3");
  state->_closeTab("tab_1");  // inactive
  EXPECT_EQ(state->activeTabId(), "tab_3");
  state->_closeTab("tab_9");
  EXPECT_EQ(state->tabs().size(), 1u);
}

TEST_F(ScreenStateTest, SwitchingToAnUnknownTabChangesNothing) {
  startToFirstTab();
  state->_addNewTab();
  state->_switchTab("tab_7");
  EXPECT_EQ(state->activeTabId(), "tab_2");
  EXPECT_NO_THROW(state->_activeTab());
  state->run(state->_reloadActiveTab(), "reload");
  state->run(state->_irInicio(), "home");
  loop.runUntilIdle();
}

TEST_F(ScreenStateTest, DeviceIdIsCreatedOnceAndLogged) {
  make()->initState();
  ASSERT_TRUE(state->deviceId());
  EXPECT_TRUE(std::regex_match(*state->deviceId(), std::regex("vantix_[0-9]{13}_[a-z0-9]{8}")));
  const std::string made = *state->deviceId();
  EXPECT_TRUE(log.has("📱 Device ID: " + made.substr(0, made.rfind('_') + 1) + "…"))
      << "the random tail, which the platform knows the device by, stays out of the log";

  const std::string first = *state->deviceId();
  auto second = WebViewScreenState::create(
      {loop, host, testDeployment(), PlatformServices{.packageInfo = &package, .preferences = &prefs}, gate});
  second->initState();
  EXPECT_EQ(second->deviceId(), first);
  EXPECT_EQ(prefs.store.writes, 1);
}

TEST_F(ScreenStateTest, DeviceIdStoreFailureIsLoggedAndLeavesNoId) {
  prefs.store.failReads = true;
  make()->initState();
  EXPECT_FALSE(state->deviceId());
  EXPECT_TRUE(log.has("Unhandled error in _initDeviceId"));
  loop.advance(Millis(1000));
  EXPECT_EQ(state->tabs().size(), 1u) << "the app goes on";
}

struct VersionCase {
  std::optional<PackageInfo> info;
  std::string shown;
  friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << '"' << c.shown << '"'; }
};

class VersionLabelTest : public ScreenStateTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionLabelTest, JoinsVersionAndBuild) {
  package.fake.info = GetParam().info;
  make()->initState();
  EXPECT_EQ(state->appVersion(), GetParam().shown);
  EXPECT_EQ(log.has("No se pudo leer la versión: "), !GetParam().info.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Labels, VersionLabelTest,
    ::testing::Values(VersionCase{PackageInfo{"", "", "5.1.19", "51"}, "5.1.19+51"},
                      VersionCase{PackageInfo{"", "", " 5.1.19 ", "  "}, "5.1.19"},
                      VersionCase{PackageInfo{"", "", "5.1.19", ""}, "5.1.19"},
                      VersionCase{std::nullopt, ""}));

struct UrlCase {
  std::string url;
  std::string startsAt;  // what the next start opens
  bool stored;           // whether a completed load stores it
  friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }
};

class LastUrlTest : public ScreenStateTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(LastUrlTest, FiltersApplyWhenStoringAndWhenStarting) {
  make();
  prefs.store.values["ultima_url"] = GetParam().url;
  std::string start;
  state->run([](WebViewScreenState& s, std::string& out) -> Task<void> { out = co_await s._urlInicial(); }(
                 *state, start),
             "start");
  EXPECT_EQ(start, GetParam().startsAt);

  prefs.store.values.clear();
  state->run(state->_guardarUltimaUrl(GetParam().url), "store");
  EXPECT_EQ(prefs.store.values.count("ultima_url") == 1, GetParam().stored);
}

const std::string kBase = "https://plat.test";
INSTANTIATE_TEST_SUITE_P(
    Filters, LastUrlTest,
    ::testing::Values(UrlCase{"", kBase, false}, UrlCase{"about:blank", kBase, false},
                      UrlCase{"  https://plat.test/curso.php  ", "https://plat.test/curso.php", true},
                      // A no-break space, an ideographic space and a byte-order mark are white space too.
                      UrlCase{"\u00A0https://plat.test/a.php\u3000", "https://plat.test/a.php", true},
                      UrlCase{"\uFEFFhttps://plat.test/b.php\n", "https://plat.test/b.php", true},
                      UrlCase{"ftp://plat.test/x", kBase, false},
                      UrlCase{"https://plat.test/x?next=login", kBase, false},
                      UrlCase{"https://plat.test/Login", "https://plat.test/Login", true},
                      UrlCase{"https://plat.test/valida.php", kBase, false},
                      UrlCase{"https://plat.test/logout", kBase, false},
                      UrlCase{"https://plat.test/md_autenticacion/x", kBase, false},
                      UrlCase{"https://checkout.stripe.com/pay", kBase, false},
                      UrlCase{"https://accounts.google.com/o", kBase, false},
                      UrlCase{"https://m.facebook.com/dialog", kBase, false},
                      // Only the storing filter knows the payment result page.
                      UrlCase{"https://plat.test/payphone_respuesta.php", "https://plat.test/payphone_respuesta.php",
                              false},
                      UrlCase{"http//broken", "http//broken", true}));

TEST_F(ScreenStateTest, StartUrlFallsBackToBaseWhenTheStoreFails) {
  prefs.store.values["ultima_url"] = "https://plat.test/curso.php";
  prefs.store.failReads = true;
  startToFirstTab();
  EXPECT_EQ(state->tabs()[0]->url, "https://plat.test");
}

TEST_F(ScreenStateTest, StoredLastUrlOpensInTheFirstTab) {
  prefs.store.values["ultima_url"] = "https://plat.test/sistema/curso.php";
  startToFirstTab();
  EXPECT_EQ(state->tabs()[0]->url, "https://plat.test/sistema/curso.php");
}

}  // namespace
}  // namespace orvia
