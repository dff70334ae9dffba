/*
 * Checks which tabs the strip keeps and which one is active, how the device id and version label
 * come about, and which address the next start opens. Tests build the state through the shared
 * fixture, drive it by its own methods, and read the outcome from the state, the fake preferences
 * or the captured log. The first tab waits for the version check, so it exists only after one
 * second of virtual time.
 */
#include "app/shell/screen_state_test.h"

namespace orvia::screen_state_test {
namespace {

// The counter does not step back when a tab closes: tab_2 is gone, yet the next tab is tab_3, at
// index 1 of two. View keys are built from the id, so a reused id would repeat the key of a closed
// tab.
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
  // With no neighbour on the right, the tab on the left becomes active.
  state->_closeTab("tab_4");
  EXPECT_EQ(state->activeTabId(), "tab_3");
  state->_closeTab("tab_1");  // inactive
  EXPECT_EQ(state->activeTabId(), "tab_3");
  // An id that no tab has leaves the strip as it was, with tab_3 alone.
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
  // For an id like vantix_1700000000000_ab12cd34 the line must start with everything up to the
  // second underscore, followed at once by the ellipsis.
  EXPECT_TRUE(log.has("📱 Device ID: " + made.substr(0, made.rfind('_') + 1) + "…"))
      << "the random tail, which the platform knows the device by, stays out of the log";

  const std::string first = *state->deviceId();
  // A second state over the same preferences plays the next app start: it must find the stored id,
  // so the write count stays at one.
  auto second = WebViewScreenState::create(
      {loop, host, testDeployment(), PlatformServices{.packageInfo = &package, .preferences = &prefs}, gate});
  second->initState();
  EXPECT_EQ(second->deviceId(), first);
  EXPECT_EQ(prefs.store.writes, 1);
}

TEST_F(ScreenStateTest, DeviceIdStoreFailureIsLoggedAndLeavesNoId) {
  // Set before initState, because the stored id is read there.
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
  // The message must appear exactly when there is no package info, so the other cases check that
  // it is absent.
  EXPECT_EQ(log.has("No se pudo leer la versión: "), !GetParam().info.has_value());
}

// Both parts are trimmed, and a build left empty by that drops the plus sign too.
INSTANTIATE_TEST_SUITE_P(Labels, VersionLabelTest,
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
  // Seeded straight into the fake. Start-up has not run, so the filter is exercised on its own.
  prefs.store.values["ultima_url"] = GetParam().url;
  std::string start;
  // The state and the result are passed as parameters because those live in the coroutine frame;
  // captures would belong to this temporary lambda and dangle if the coroutine outlived the
  // statement.
  state->run(
      [](WebViewScreenState& s, std::string& out) -> Task<void> { out = co_await s._urlInicial(); }(*state, start),
      "start");
  EXPECT_EQ(start, GetParam().startsAt);

  // Otherwise the seeded value would pass for one stored by the next call.
  prefs.store.values.clear();
  state->run(state->_guardarUltimaUrl(GetParam().url), "store");
  EXPECT_EQ(prefs.store.values.count("ultima_url") == 1, GetParam().stored);
}

// Must equal the base URL set in testDeployment, which is what a refused address falls back to.
const std::string kBase = "https://plat.test";
// The login word is matched by case: "x?next=login" is refused while "/Login" is kept.
INSTANTIATE_TEST_SUITE_P(
    Filters, LastUrlTest,
    ::testing::Values(
        UrlCase{"", kBase, false}, UrlCase{"about:blank", kBase, false},
        UrlCase{"  https://plat.test/curso.php  ", "https://plat.test/curso.php", true},
        // A no-break space, an ideographic space and a byte-order mark are white space too.
        UrlCase{"\u00A0https://plat.test/a.php\u3000", "https://plat.test/a.php", true},
        UrlCase{"\uFEFFhttps://plat.test/b.php\n", "https://plat.test/b.php", true},
        UrlCase{"ftp://plat.test/x", kBase, false}, UrlCase{"https://plat.test/x?next=login", kBase, false},
        UrlCase{"https://plat.test/Login", "https://plat.test/Login", true},
        UrlCase{"https://plat.test/valida.php", kBase, false}, UrlCase{"https://plat.test/logout", kBase, false},
        UrlCase{"https://plat.test/md_autenticacion/x", kBase, false},
        UrlCase{"https://checkout.stripe.com/pay", kBase, false},
        UrlCase{"https://accounts.google.com/o", kBase, false}, UrlCase{"https://m.facebook.com/dialog", kBase, false},
        // Only the storing filter knows the payment result page.
        UrlCase{"https://plat.test/payphone_respuesta.php", "https://plat.test/payphone_respuesta.php", false},
        UrlCase{"http//broken", "http//broken", true}));

// The stored address is one the filter accepts, so only the failed read can explain the base URL.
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
}  // namespace orvia::screen_state_test
