// Back, home and recovery in real WebKitGTK views, through the whole screen
// state, against the demo platform. The demo server is also the views'
// proxy, so every host name and port reaches it: the platform's own hosts,
// a social sign-in host and a payment gateway.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/platform/testing/fakes.h"
#include "app/shell/screen_state.h"
#include "tests/webkit/webkit_test_support.h"
#include "app/shell/back_home.h"
#include "app/shell/recovery.h"
#include "app/shell/tab_view_wiring.h"

namespace orvia {
namespace {

using namespace webkit_tests;

constexpr const char* kBase = "http://app.orviaaula.com";
constexpr const char* kDashboard = "http://app.orviaaula.com/sistema/md_dashboard/dashboard.php";
constexpr const char* kCourses = "http://app.orviaaula.com/sistema/md_cursos/cursos.php";
constexpr const char* kSignIn = "http://accounts.google.com/o/oauth2/auth?client_id=orvia-demo";

// Tests act through the screen state and then wait on two separate sources: the TabData the state
// keeps, read by settled(), and the page itself, asked by page(). The two can differ, as they do
// after blank(), so a check has to pick the right one.
class BackHomeInWebKitTest : public ScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NE(demo.url(), "http://127.0.0.1:0");
    // The process id keeps test processes that run side by side out of one another's profile
    // folder.
    folder = std::filesystem::temp_directory_path() / ("orvia-back-" + std::to_string(::getpid()));
    profile = std::make_unique<webkit::WebKitProfile>(executor, folder.string());
    // Has to come before openScreen(): the host names used here reach the demo only through the
    // proxy, and openScreen() starts the first load.
    useProxy(demo.url());
    prefs.values["ultima_url"] = kDashboard;

    PlatformServices services;
    services.urlLauncher = &launcher;
    Deployment d = productionDeployment();
    d.baseUrl = kBase;
    // The title is awaited beside settled(), which looks at the URL, the loading flag and the
    // error but not at the title.
    openScreen(
        services, d, [&] { return settled(first(), kDashboard) && first().title == "Panel principal"; },
        "the dashboard never loaded");
  }

  // Looked up afresh on each call, so after _addNewTab() or _switchTab() it can name another tab
  // than a reference taken before.
  TabData& active() { return state->_activeTab(); }
  // All three are needed: the URL may already be right while the page is loading or the error card
  // is up. The comparison is exact, so a differing port or slash counts as not settled.
  static bool settled(const TabData& tab, const std::string& url) {
    return tab.url == url && !tab.isLoading && !tab.errorMessage;
  }
  // Runs an operation of the state to its end.
  void await(Task<void> operation) {
    bool done = false;
    // The operation and the flag are passed as parameters, not captured: the lambda object is a
    // temporary, and a capture would be gone once the coroutine resumes after a suspension, while
    // parameters live in its frame.
    state->run(
        [](Task<void> op, bool& d) -> Task<void> {
          co_await std::move(op);
          d = true;
        }(std::move(operation), done),
        "test");
    ASSERT_TRUE(runUntil([&] { return done; }));
  }
  // The page's answer to an expression, as text ("true", a string, JSON).
  std::string page(const std::string& expression, TabData* tab = nullptr) {
    std::string out = "<none>";
    bool done = false;
    state->run(
        [](std::shared_ptr<BrowserViewController> c, std::string s, std::string& o, bool& d) -> Task<void> {
          // The controller is held by a shared_ptr in the coroutine's frame, so it stays alive
          // while the script runs even if the tab lets go of it.
          const auto r = co_await c->runScript(s);
          if (!r)
            o = "<error " + r.error() + ">";
          else if (r.value().kind == ScriptValue::Kind::Boolean)
            o = r.value().boolean ? "true" : "false";
          else if (r.value().kind == ScriptValue::Kind::None)
            o = "<none>";
          else
            o = r.value().text;
          d = true;
        }((tab != nullptr ? *tab : active()).controller, expression, out, done),
        "script");
    EXPECT_TRUE(runUntil([&] { return done; }));
    return out;
  }
  // landsOn is for addresses that end up under another name, such as ":80", which is dropped from
  // an http URL. Left empty, the tab must settle on url itself.
  void go(const std::string& url, const std::string& landsOn = "") {
    await([](std::shared_ptr<BrowserViewController> c, std::string u) -> Task<void> {
      EXPECT_TRUE(static_cast<bool>(co_await c->loadUrl(u, {})));
    }(active().controller, url));
    ASSERT_TRUE(runUntil([&] { return settled(active(), landsOn.empty() ? url : landsOn); }))
        << url << " never loaded; the tab shows " << active().url;
  }
  // The view falls back to an empty page, as after a failed first load.
  void blank() {
    (void)page("location.href = 'about:blank'");
    // The page is asked for its own address because the tab keeps its last good URL and would not
    // show the change.
    ASSERT_TRUE(runUntil([&] { return !active().isLoading && page("location.href") == "about:blank"; }));
  }
  // How many page requests the demo platform saw for an absolute URL (the
  // views ask through it as a proxy, so it sees the whole URL).
  int requestsFor(const std::string& absoluteUrl) {
    const auto seen = nlohmann::json::parse(demo.get("/__demo/requests"));
    // The whole URL is compared, query included. The log also holds requests from earlier steps,
    // so a test that repeats a load compares counts from before and after.
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const auto& r) {
      return r.at("path").template get<std::string>() == absoluteUrl;
    }));
  }

  DemoPlatform demo;
  testing::FakeUrlLauncher launcher;
};

// ---- Back ---------------------------------------------------------------------

struct DialogPage {
  const char* path;
  // Must evaluate to a boolean, which page() turns into "true". Where it also tests
  // window.demoCerrado, taking the dialog's element out of the page is not enough: the page's own
  // marker has to be set as well.
  const char* closed;  // true on the page once back has closed its dialog
};

// The second press returns to the dashboard, so each round starts from the same page with one step
// of history to go back to.
TEST_F(BackHomeInWebKitTest, TheFirstPressClosesThePagesDialogAndTheSecondGoesBack) {
  const DialogPage pages[] = {
      {"/sistema/md_ventanas/bootstrap.php",
       "document.getElementById('modal').style.display === 'none' && !document.querySelector('.modal.show') && "
       "!document.querySelector('.modal-backdrop') && !document.body.classList.contains('modal-open')"},
      {"/sistema/md_ventanas/bootstrap.php?jquery=1",
       "window.demoCerrado === 'jquery' && !document.querySelector('.modal.show')"},
      {"/sistema/md_ventanas/sweetalert.php",
       "window.demoCerrado === 'swal' && !document.querySelector('.swal2-container')"},
      {"/sistema/md_ventanas/izimodal.php",
       "window.demoCerrado === 'izimodal' && window.demoIziHide === 1 && !document.querySelector('.iziModal-isOpen')"},
      {"/sistema/md_ventanas/fancybox.php",
       "window.demoCerrado === 'fancybox' && !document.querySelector('.fancybox-container')"},
      {"/sistema/md_ventanas/capa_css.php", "document.getElementById('capa').style.display === 'none'"},
  };
  for (const DialogPage& p : pages) {
    SCOPED_TRACE(p.path);
    const std::string url = std::string(kBase) + p.path;
    go(url);
    // canGoBack is a separate field from those settled() reads. A press before it is set would
    // meet a tab without history, which is a different case of back.
    ASSERT_TRUE(runUntil([&] { return first().canGoBack; }));
    await(state->backHome()._navigateBack());
    EXPECT_TRUE(runUntil([&] { return page(p.closed) == "true"; }, 3000)) << "the dialog is still open";
    // Gives a navigation started by mistake the time to show; checked at once, the URL could still
    // be the old one.
    spin(300);
    EXPECT_EQ(first().url, url) << "the first press left the page";
    EXPECT_EQ(page("location.href"), url);
    await(state->backHome()._navigateBack());
    ASSERT_TRUE(runUntil([&] { return settled(first(), kDashboard); })) << "the second press did not go back";
  }
}

TEST_F(BackHomeInWebKitTest, WithNothingToCloseOnePressSendsEscapeAndGoesBack) {
  go(std::string(kBase) + "/sistema/md_ventanas/escape.php");
  ASSERT_TRUE(runUntil([&] { return first().canGoBack; }));
  await(state->backHome()._navigateBack());
  ASSERT_TRUE(runUntil([&] { return settled(first(), kDashboard); }));
  // The dialog page is gone by now, but localStorage belongs to the origin, so the dashboard can
  // read what that page stored when the key arrived.
  EXPECT_EQ(page("localStorage.getItem('demo-escape')"), "Escape 27") << "the page never saw Escape";
}

// The sign-in page is the first one of a new tab, so there is nothing to go back to. The tab count
// of 2 at the end shows that the base URL replaced the page in that tab, neither closing it nor
// opening another.
TEST_F(BackHomeInWebKitTest, BackLeavesASocialSignInPageWithoutHistoryForTheBaseUrl) {
  state->_addNewTab(kSignIn);
  show(active().id);
  ASSERT_TRUE(runUntil([&] { return settled(active(), kSignIn); }));
  EXPECT_FALSE(active().canGoBack);
  await(state->backHome()._navigateBack());
  EXPECT_TRUE(logged(std::string("↩️ Atrapado en login social (") + kSignIn + ") -> " + kBase));
  ASSERT_TRUE(runUntil([&] { return settled(active(), kDashboard); }));
  EXPECT_EQ(state->tabs().size(), 2u);
}

// ---- Home ---------------------------------------------------------------------

TEST_F(BackHomeInWebKitTest, HomeKeepsANonDefaultPortAndDropsTheDefaultOne) {
  go("http://app.orviaaula.com:8081/sistema/md_cursos/cursos.php");
  await(state->backHome()._irInicio());
  ASSERT_TRUE(
      runUntil([&] { return settled(first(), "http://app.orviaaula.com:8081/sistema/md_dashboard/dashboard.php"); }));
  // One request means that home went straight there and did not load the page twice.
  EXPECT_EQ(requestsFor("http://app.orviaaula.com:8081/sistema/md_dashboard/dashboard.php"), 1);

  // 80 is the default port of http, so the view drops it and the page settles without it. The
  // other host name also shows that home stays on the current page's host instead of moving to
  // kBase.
  go("http://sanjose.orviaaula.com:80/sistema/md_cursos/cursos.php",
     "http://sanjose.orviaaula.com/sistema/md_cursos/cursos.php");
  await(state->backHome()._irInicio());
  ASSERT_TRUE(
      runUntil([&] { return settled(first(), "http://sanjose.orviaaula.com/sistema/md_dashboard/dashboard.php"); }));
}

TEST_F(BackHomeInWebKitTest, HomeFromAGatewayOrAGooglePageLoadsTheBaseUrl) {
  for (const char* foreign : {"http://pay.payphonetodoesposible.com/pagar?id=7", kSignIn}) {
    SCOPED_TRACE(foreign);
    go(foreign);
    // Opening the screen and the round before may have added to the log, so the count is taken
    // relative to this point. Landing on the dashboard would not be proof enough, since home could
    // have gone there directly.
    const int before = requestsFor("http://app.orviaaula.com/");
    await(state->backHome()._irInicio());
    ASSERT_TRUE(runUntil([&] { return settled(first(), kDashboard); }));
    EXPECT_EQ(requestsFor("http://app.orviaaula.com/"), before + 1) << "home did not load the base URL";
  }
  // On a foreign page the dashboard's path must not be joined to that page's host, as it is for
  // the platform's own hosts.
  EXPECT_EQ(requestsFor("http://pay.payphonetodoesposible.com/sistema/md_dashboard/dashboard.php"), 0);
  EXPECT_EQ(requestsFor("http://accounts.google.com/sistema/md_dashboard/dashboard.php"), 0);
}

// ---- Recovery -----------------------------------------------------------------

TEST_F(BackHomeInWebKitTest, AnEmptyPageIsRecoveredToTheLastGoodUrlOrTheBaseUrl) {
  go(kCourses);
  blank();
  EXPECT_EQ(first().url, kCourses) << "an empty page is never the tab's URL";
  await(state->recovery()._reloadActiveTab());
  EXPECT_TRUE(logged(std::string("↪️ WebView en about:blank → loadUrl(") + kCourses + ") [tab_1]"));
  // The tab's URL was kCourses even while the view was empty, so settled() alone could hold before
  // anything was loaded; the page's own address settles it.
  ASSERT_TRUE(runUntil([&] { return settled(first(), kCourses) && page("location.href") == kCourses; }));

  blank();
  // Written by hand, since an empty page does not put this value there, to reach the case where
  // the tab has no good URL left.
  first().url = "about:blank";
  await(state->recovery()._reloadActiveTab());
  EXPECT_TRUE(logged(std::string("↪️ WebView en about:blank → loadUrl(") + kBase + ") [tab_1]"));
  ASSERT_TRUE(runUntil([&] { return settled(first(), kDashboard); }));
}

// The limits shortened: the screen's own 20 s and its ticks are proven on
// the virtual clock; here the real view's load must count as stalled. Still
// longer than the first page takes on a slow, busy machine, which must not
// count as stalled.
class StalledPageInWebKitTest : public BackHomeInWebKitTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp(), which opens the screen with these timings. The first value is
    // the 6 s limit the test measures.
    recoveryTimings = {std::chrono::seconds(6), Millis(500), Millis(1000)};
    BackHomeInWebKitTest::SetUp();
  }
};

TEST_F(StalledPageInWebKitTest, AStalledPageShowsTheCardAtTheLimitAndRecoversByItself) {
  demo.get("/__demo/estancar?s=600");
  // Taken before the navigation starts, so the measured time cannot come out shorter than the
  // limit itself.
  const auto start = std::chrono::steady_clock::now();
  (void)page("location.href = '/sistema/md_cursos/cursos.php'");
  // Waits longer than the 11 s allowed below, so a card that comes late, say after 12 s, fails on
  // its time and not as a missing card.
  ASSERT_TRUE(runUntil([&] { return first().errorMessage.has_value(); }, 15000)) << "never marked offline";
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(6));
  EXPECT_LT(waited, std::chrono::seconds(11));
  EXPECT_EQ(*first().errorMessage, "SIN CONEXIÓN A INTERNET");
  EXPECT_TRUE(first().isLoading) << "the loading splash stays under the card";

  // The retry tick keeps asking while the platform is silent.
  ASSERT_TRUE(runUntil([&] { return requestsFor(kCourses) >= 2; }, 8000));
  // A retry in progress must not take the card away; it goes when a page has really arrived, which
  // settled() checks further down.
  EXPECT_TRUE(first().errorMessage.has_value());

  demo.get("/__demo/estancar?s=0");
  ASSERT_TRUE(runUntil([&] { return settled(first(), kCourses); }, 10000))
      << "the tab did not come back; it shows " << first().url;
  EXPECT_EQ(page("document.title"), "Mis cursos");
}

// The tabs share one page process: when it dies, every tab shows the card
// and every page comes back by itself, in a process that works.
TEST_F(BackHomeInWebKitTest, AKilledPageProcessShowsTheCardInEveryTabThenThePagesComeBack) {
  state->_addNewTab(kCourses);
  TabData& other = *state->tabs()[1];
  ASSERT_TRUE(runUntil([&] { return settled(other, kCourses) && other.title == "Mis cursos"; }));
  // Puts the second tab in the background, so the test also covers the recovery of a tab that is
  // not on show.
  state->_switchTab(first().id);

  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(state->views().viewFor(first().id)->nativeWidget()));
  ASSERT_TRUE(runUntil([&] { return first().errorMessage.has_value(); }, 3000)) << "no card for the crash";
  EXPECT_TRUE(logged("💥 Proceso de la página terminado [tab_1]: terminated"));
  // Only the start of the line is compared for the second tab, leaving open which reason is given
  // there.
  EXPECT_TRUE(runUntil(
      [&] {
        return std::any_of(log.begin(), log.end(), [](const std::string& l) {
          return l.starts_with("💥 Proceso de la página terminado [tab_2]");
        });
      },
      3000))
      << "the tabs do not share their page process";
  ASSERT_TRUE(runUntil([&] { return settled(first(), kDashboard); }, 10000)) << "the page never came back";
  // A script that answers proves that a working process stands behind the tab; the tab's stored
  // URL and title could be left from before the crash.
  EXPECT_EQ(page("document.title", &first()), "Panel principal");
  ASSERT_TRUE(runUntil([&] { return settled(other, kCourses); }, 10000)) << "the other tab never came back";
  EXPECT_EQ(page("document.title", &other), "Mis cursos");
}

}  // namespace
}  // namespace orvia
