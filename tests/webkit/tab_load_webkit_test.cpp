// A long session on real WebKitGTK views, through the whole screen state:
// what the app's fake views cannot show is whether the adapter lets every
// closed tab's WebKitWebView go (no signal handler, task or registry entry
// keeping it) and whether the UI process gives its memory back. The leak
// check of the asan preset runs over it; the same rounds on the app's own
// bookkeeping, a hundred of them, are app/shell/tab_load_test.cpp.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/testing/fakes.h"
#include "app/platform/testing/memory_use.h"
#include "app/shell/screen_state.h"
#include "app/shell/tab_view_wiring.h"
#include "tests/webkit/webkit_test_support.h"

namespace orvia {
namespace {

using namespace webkit_tests;

// The same figures as on the app's own bookkeeping: a round of 29 views,
// each loading a page in the shared web process, takes about a quarter of a
// second under the sanitizers, a navigation about 30 ms, so both fit the
// minute a test has.
constexpr int kRounds = 100;
constexpr int kNavigations = 1000;
constexpr int kWarmUp = 150;
// After every finished load the page routines wait 10 s for a push token
// that the desktop never gets (app/page_requests/push_token.cpp), holding
// the tab's record and controller (and so the storage of its view's record)
// until then: 2 to 4 KiB of live heap per load, which looked like a leak of
// 4 KiB per closed tab when the figure was read with the last 10 s of loads
// still waiting. The figures are read once those routines have ended, as
// the fake views' test advances its clock past them.
constexpr int kPageRoutinesMs = 10'000 + 1'000;

void expectSteady(const testing::MemoryUse& before, const testing::MemoryUse& after, const std::string& what) {
  const double grown = static_cast<double>(testing::steadyFigure(after)) / testing::steadyFigure(before);
  std::fprintf(stderr, "%s: %s %zu KiB -> %zu KiB (%+.1f %%)\n", what.c_str(), testing::steadyFigureName(after).c_str(),
               testing::steadyFigure(before) / 1024, testing::steadyFigure(after) / 1024, (grown - 1) * 100);
  EXPECT_LE(grown, 1.10) << what << ": " << testing::steadyFigureName(after) << " grew";
}

class TabLoadInWebKitTest : public ScreenTest {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("orvia-tab-load-" + std::to_string(::getpid()));
    profile = std::make_unique<webkit::WebKitProfile>(executor, folder.string());
    PlatformServices services;
    services.urlLauncher = &launcher;
    Deployment d = productionDeployment();
    d.baseUrl = server.url();
    d.allowedHosts[0] = d.allowedHosts[1] = d.allowedHosts[2] = "127.0.0.1";
    openScreen(
        services, d, [&] { return !first().isLoading && first().title == "pagina"; }, "the first page never loaded");
  }

  static bool loaded(const TabData& tab) { return !tab.isLoading && tab.title == "pagina" && !tab.errorMessage; }

  // Opens tabs up to 30, waits for each page, and closes them again: every
  // closed tab's view must be finalised.
  void round(int number) {
    std::vector<std::string> ids;
    for (int i = 1; i < 30; ++i) {
      state->_addNewTab(server.url("/r" + std::to_string(number) + "/t" + std::to_string(i)));
      ids.push_back(state->tabs().back()->id);
    }
    ASSERT_TRUE(runUntil(
        [&] {
          return std::all_of(state->tabs().begin(), state->tabs().end(), [](const auto& t) { return loaded(*t); });
        },
        30000))
        << "round " << number << ": not every tab loaded";
    std::vector<GObject*> views;
    for (const auto& id : ids) views.push_back(G_OBJECT(state->views().viewFor(id)->nativeWidget()));
    for (const auto& tab : state->tabs()) {
      if (tab->id != first().id) closed.push_back({tab, tab->controller});
    }
    for (auto& v : views) g_object_add_weak_pointer(v, reinterpret_cast<gpointer*>(&v));
    for (int i = 0; !ids.empty(); ++i) {
      // In turn the newest tab and the active one, as Ctrl+W closes.
      std::string id = i % 2 == 0 ? ids.back() : state->activeTabId();
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) id = ids.front();
      state->_closeTab(id);
      std::erase(ids, id);
    }
    ASSERT_EQ(state->tabs().size(), 1u);
    const bool gone = runUntil(
        [&] { return std::all_of(views.begin(), views.end(), [](GObject* v) { return v == nullptr; }); }, 5000);
    for (auto& v : views) {
      if (v != nullptr) g_object_remove_weak_pointer(v, reinterpret_cast<gpointer*>(&v));
    }
    EXPECT_TRUE(gone) << "round " << number << ": "
                      << std::count_if(views.begin(), views.end(), [](GObject* v) { return v != nullptr; })
                      << " closed tabs' views were never finalised";
    log.clear();
  }

  // Lets the page routines of the last loads end; then nothing of a closed
  // tab may be left.
  void settle() {
    spin(kPageRoutinesMs);
    const auto held = std::count_if(closed.begin(), closed.end(),
                                    [](const Closed& c) { return !c.tab.expired() || !c.controller.expired(); });
    EXPECT_EQ(held, 0) << "closed tabs' records or controllers still held after their page routines";
    closed.clear();
    log.clear();
  }

  struct Closed {
    std::weak_ptr<TabData> tab;
    std::weak_ptr<BrowserViewController> controller;
  };
  std::vector<Closed> closed;
  int pagesServed = 0;
  testing::FakeUrlLauncher launcher;
  // Page /n/END/K goes on to /n/END/K+1 by itself up to END. (Where each
  // kind of URL goes is the policy's tests' and the logic's load test's.)
  void answer(SoupServerMessage* msg, const std::string& path) {
    std::string script;
    if (path.starts_with("/n/")) {
      ++pagesServed;
      const std::size_t slash = path.find('/', 3);
      const std::string end = path.substr(3, slash - 3);
      const int k = std::stoi(path.substr(slash + 1));
      if (k < std::stoi(end))
        script = "setTimeout(()=>{location.href='/n/" + end + "/" + std::to_string(k + 1) + "'},0)";
    }
    LoopbackServer::respondHtml(msg,
                                "<!doctype html><title>pagina</title><p>" + path + "<script>" + script + "</script>");
  }
  LoopbackServer server{
      [this](SoupServerMessage* msg, const std::string& path, const SeenRequest&) { answer(msg, path); },
      LoopbackServer::Record::None};
};

TEST_F(TabLoadInWebKitTest, ThirtyTabsOpenedAndClosedGiveTheirViewsAndMemoryBack) {
  round(0);  // one-time allocations (WebKit's caches, the first views' processes) come first
  if (HasFailure()) return;
  settle();
  const auto before = testing::memoryInUse();
  for (int r = 1; r <= kRounds && !HasFailure(); ++r) round(r);
  settle();
  expectSteady(before, testing::memoryInUse(), "30 WebKit tabs x " + std::to_string(kRounds));
}

TEST_F(TabLoadInWebKitTest, NavigationsThroughThePolicyKeepTheirMemorySteady) {
  auto go = [&](int count) {
    const std::string chain = "/n/" + std::to_string(count) + "/";
    state->run(
        [](std::shared_ptr<BrowserViewController> c, std::string url) -> Task<void> {
          (void)co_await c->loadUrl(std::move(url), {});
        }(first().controller, server.url(chain + "0")),
        "load");
    const std::string last = server.url(chain + std::to_string(count));
    EXPECT_TRUE(runUntil([&] { return first().url == last && loaded(first()); }, 60000))
        << "stopped at " << first().url;
    log.clear();
  };
  // Warm-up: the page's first navigations fill WebKit's history (it keeps
  // the last 100 pages of a view) and caches.
  go(kWarmUp);
  settle();
  const auto before = testing::memoryInUse();
  go(kNavigations);
  settle();
  expectSteady(before, testing::memoryInUse(), std::to_string(kNavigations) + " WebKit navigations");
  EXPECT_EQ(pagesServed, kNavigations + 1 + kWarmUp + 1) << "every page once";
}

}  // namespace
}  // namespace orvia
