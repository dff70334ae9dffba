// A long session on the app's own bookkeeping, with views the test drives:
// tabs opened and closed by the hundred and navigations by the thousand must
// leave nothing behind. LeakSanitizer (the asan test preset) finds what
// nobody points to any more; what stays reachable but is never dropped (a
// map keyed by a closed tab, a record a callback still holds) shows as a
// view, tab or page callback that outlives its tab, and as memory that does
// not come back. The same run on real WebKit views is in tests/webkit/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/testing/memory_use.h"
#include "app/platform/testing/scratch.h"
#include "app/shell/screen_state_test.h"
#include "app/shell/tab_view_wiring.h"

namespace orvia {
namespace {

using Made = testing::FakeBrowserViewFactory::Made;

constexpr const char* kPlatformHome = "https://app.orviaaula.com";

// A steady state may wobble (the allocator's own lists, a vector's spare
// room) but must not grow with the number of rounds.
void expectSteady(const testing::MemoryUse& before, const testing::MemoryUse& after, const std::string& what) {
  const double grown = static_cast<double>(testing::steadyFigure(after)) / testing::steadyFigure(before);
  std::fprintf(stderr, "%s: %s %zu KiB -> %zu KiB (%+.1f %%)\n", what.c_str(), testing::steadyFigureName(after).c_str(),
               testing::steadyFigure(before) / 1024, testing::steadyFigure(after) / 1024, (grown - 1) * 100);
  EXPECT_LE(grown, 1.10) << what << ": " << testing::steadyFigureName(after) << " grew from "
                         << testing::steadyFigure(before) << " to " << testing::steadyFigure(after) << " bytes";
}

class TabLoadTest : public screen_state_test::StartedScreenTest {
 protected:
  void SetUp() override {
    folder = testing::makeScratchFolder("orvia-tab-load");
    std::filesystem::create_directories(folder / "tmp");
    folders.temp = folder / "tmp";
    dialogs.answer = std::optional<std::filesystem::path>(folder / "guardado.pdf");
    services.browserViews = &factory;
    services.urlLauncher = &launcher;
    services.http = &http;
    services.cookies = &cookies;
    services.folders = &folders;
    services.fileDialogs = &dialogs;
    services.snacks = &snacks;
    services.progressDialogs = &progress;
    services.notifier = &notifier;
    start(productionDeployment());
    first = factory.made.at(0);
    first->events.onCreated(first->controller);
    loop.runUntilIdle();
  }
  void TearDown() override {
    StartedScreenTest::TearDown();
    std::filesystem::remove_all(folder);
  }

  // The fakes record everything they are asked; a long run must not count
  // their records as the app's memory.
  void forgetWhatTheFakesRecorded() {
    log.clear();
    launcher.launched.clear();
    launcher.asked.clear();
    http.requests.clear();
    dialogs.calls.clear();
    snacks.shown.clear();
    progress.opened.clear();
    notifier.shown.clear();
    notifier.withdrawn.clear();
    first->controller->calls.clear();
    first->controller->loadHeaders.clear();
  }

  // A tab's life as the user and the page give it: its view reports its
  // load (a failed attempt first, then the page), the history and a
  // notification whose click the page still waits for.
  void live(Made& view, const std::string& url, const std::shared_ptr<int>& pageCallback) {
    view.events.onCreated(view.controller);
    view.events.onLoadStarted(url);
    view.events.onLoadError({url, FrameKind::Main, "connection refused"});
    loop.advance(Millis(1500));  // the tab's own retry
    view.events.onLoadFinished(*view.controller, url);
    view.controller->back = true;
    view.events.onHistoryUpdated(*view.controller, url, false);
    view.notification({++notificationId, kPlatformHome, "Aviso", "Nueva tarea", [pageCallback] { ++*pageCallback; }});
    loop.runUntilIdle();
  }

  // Opens tabs up to 30 and closes all but the first again; everything a
  // closed tab had must go with it.
  void round(int number) {
    struct Opened {
      std::weak_ptr<TabData> tab;
      std::weak_ptr<BrowserViewController> controller;
      std::weak_ptr<Made> view;
      std::weak_ptr<int> pageCallback;
    };
    std::vector<Opened> opened;
    std::vector<std::string> ids;
    for (int i = 1; i < 30; ++i) {
      const std::string url =
          std::string(kPlatformHome) + "/sistema/curso.php?r=" + std::to_string(number) + "&t=" + std::to_string(i);
      state->_addNewTab(url);
      const auto view = factory.made.back();
      const auto pageCallback = std::make_shared<int>(0);
      live(*view, url, pageCallback);
      opened.push_back({state->tabs().back(), view->controller, view, pageCallback});
      ids.push_back(state->tabs().back()->id);
    }
    ASSERT_EQ(state->tabs().size(), 30u);
    for (int i = 0; !ids.empty(); ++i) {
      // In turn the newest tab, the active one and one in the middle.
      std::string id = i % 3 == 0 ? ids.back() : i % 3 == 1 ? state->activeTabId() : ids[ids.size() / 2];
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) id = ids.front();
      state->_closeTab(id);
      std::erase(ids, id);
    }
    ASSERT_EQ(state->tabs().size(), 1u);
    EXPECT_EQ(notifier.withdrawn.size(), 29u) << "every closed tab's notification leaves the desktop";
    loop.advance(Millis(10'000));  // the page routines of the last loads end
    for (const auto& m : factory.made) EXPECT_TRUE(m == first || m->destroyed) << m->initialUrl;
    std::erase_if(factory.made, [&](const auto& m) { return m != first; });
    for (const auto& o : opened) {
      EXPECT_TRUE(o.tab.expired()) << "a closed tab's record is still held";
      EXPECT_TRUE(o.controller.expired()) << "a closed tab's view controller is still held";
      EXPECT_TRUE(o.view.expired()) << "a closed tab's view events are still held";
      EXPECT_TRUE(o.pageCallback.expired()) << "a closed tab's page callback is still held";
    }
    forgetWhatTheFakesRecorded();
  }

  std::filesystem::path folder;
  testing::FakeUrlLauncher launcher;
  testing::FakeHttpClient http;
  testing::FakeCookieStore cookies;
  testing::FakeFolders folders;
  testing::FakeFileDialogs dialogs;
  testing::FakeSnackBar snacks;
  testing::FakeProgressDialogs progress;
  testing::FakeDesktopNotifier notifier;
  std::shared_ptr<Made> first;
  std::uint64_t notificationId = 0;
};

TEST_F(TabLoadTest, ThirtyTabsOpenedAndClosedAHundredTimesLeaveNothingBehind) {
  round(0);  // one-time allocations (the log's buffers, the maps' first nodes) come first
  if (HasFailure()) return;
  const auto before = testing::memoryInUse();
  for (int r = 1; r <= 100 && !HasFailure(); ++r) round(r);
  expectSteady(before, testing::memoryInUse(), "30 tabs x 100");
  EXPECT_EQ(state->tabCounter(), 1 + 101 * 29) << "every round made its 29 tabs";
}

// Every kind of decision the policy takes, each a navigation of the one tab.
// The probe remembers each file URL's content type for the whole run (so a
// page is never probed twice), so the navigations go round a fixed set of
// pages, as a user's do, rather than a new URL each time.
TEST_F(TabLoadTest, AThousandNavigationsThroughThePolicyLeaveNothingBehind) {
  const std::string generator = std::string(kPlatformHome) + "/sistema/md_reportes/boletin_download.php?id=";
  for (int id = 0; id < 5; ++id) {
    http.answers[generator + std::to_string(id)] = {
        200,
        {{"content-type", "application/pdf"},
         {"content-disposition", "attachment; filename=\"boletin_" + std::to_string(id) + ".pdf\""}},
        {"%PDF-1.4 boletin " + std::to_string(id)},
        std::nullopt};
  }
  auto navigation = [&](int n) {
    NavigationRequest r;
    r.frame = FrameKind::Main;
    r.headers = Headers{{"User-Agent", "x"}};
    const std::string page = std::to_string(n % 5);
    switch (n % 8) {
      case 0:
        r.url = std::string(kPlatformHome) + "/sistema/curso.php?id=" + page;
        break;
      case 1:
        r.url = "https://es.wikipedia.org/wiki/Quito_" + page;
        break;
      case 2:
        r.url = "https://pay.payphonetodoesposible.com/pagar?id=" + page;
        break;
      case 3:
        r.url = "https://us02web.zoom.us/j/8551234567" + page + "?pwd=clave";
        break;
      case 4:
        r.url = "https://accounts.google.com/o/oauth2/auth?client_id=" + page;
        break;
      case 5:
        r.url = generator + page;
        break;
      case 6:
        r.url = "https://ads.example/collect?p=" + page;
        r.frame = FrameKind::Sub;
        break;
      default:
        r.url = "mailto:secretaria" + page + "@colegio.ec";
        break;
    }
    (void)first->beforeNavigation(loop, r);
    // Past the duplicate window of a download, so each file is fetched again.
    loop.advance(Millis(1'300));
  };
  const auto run = [&](int from, int to) {
    for (int n = from; n < to; ++n) {
      navigation(n);
      if (n % 100 == 99) forgetWhatTheFakesRecorded();
    }
  };
  run(0, 200);  // warm-up: every page once, its probe remembered
  const auto before = testing::memoryInUse();
  run(200, 1200);
  expectSteady(before, testing::memoryInUse(), "1000 navigations");
  EXPECT_EQ(state->tabs().size(), 1u);
  std::error_code ignored;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.temp, ignored), {}), 5)
      << "one temporary copy per file, nothing half made";
}

}  // namespace
}  // namespace orvia
