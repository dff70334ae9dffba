// The find bar's search: answers, stale answers, the active tab and closing.
#include "app/shell/page_find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"
#include "app/shell/screen_state.h"
#include "app/shell/shell_test.h"

namespace orvia {
namespace {

using testing::FakeBrowserController;

// Sets up two tabs with tab_1 active. The services name no view factory; controllers are placed
// into the tabs by hand, so a test decides when a tab gets its view.
class PageFindTest : public ::testing::Test {
 protected:
  PageFindTest() {
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
    PlatformServices services;
    services.preferences = &prefs;
    Deployment d = productionDeployment();
    d.baseUrl = "https://plat.test";
    state = WebViewScreenState::create({loop, host, d, services, gate});
    state->initState();
    loop.runUntilIdle();
    state->_addNewTab();
    first = withView(0);
    second = withView(1);
    state->_switchTab("tab_1");
    find = std::make_unique<PageFind>(*state, [this] { ++changes; });
  }
  ~PageFindTest() override { setLogSink(nullptr); }

  std::shared_ptr<FakeBrowserController> withView(std::size_t index) {
    auto c = std::make_shared<FakeBrowserController>();
    // The number of matches the fake reports for each text. A text not listed here gets 0, as the
    // search for "nada" shows.
    c->findMatches = {{"tarea", 7}, {"ta", 12}, {"parcial", 2}};
    state->tabs().at(index)->controller = c;
    return c;
  }
  static std::vector<std::string> finds(const FakeBrowserController& c) {
    std::vector<std::string> out;
    // The prefix also lets findNext, findPrevious and findFinish through, so a stray one of these
    // would fail an exact comparison.
    std::copy_if(c.calls.begin(), c.calls.end(), std::back_inserter(out),
                 [](const auto& call) { return call.starts_with("find"); });
    return out;
  }

  std::vector<std::string> log;
  testing::ManualExecutor loop;
  testing::FakeScreenHost host;
  testing::FakePreferences prefs;
  NoUpdateVersionGate gate;
  std::shared_ptr<WebViewScreenState> state;
  std::shared_ptr<FakeBrowserController> first;
  std::shared_ptr<FakeBrowserController> second;
  // Declared after the state it refers to, so it is destroyed first.
  std::unique_ptr<PageFind> find;
  int changes = 0;
};

TEST_F(PageFindTest, TypingSearchesTheActiveTabAndShowsTheCount) {
  // The delay keeps the answer back long enough for the test to see the state in between.
  first->findDelays["tarea"] = Millis(50);
  find->setQuery("tarea");  // closed: nothing is searched yet
  EXPECT_TRUE(first->calls.empty());
  find->open();
  EXPECT_FALSE(find->matches().has_value()) << "no answer yet";
  loop.advance(Millis(50));
  EXPECT_EQ(find->matches(), 7);
  EXPECT_EQ(finds(*first), std::vector<std::string>{"find tarea"});
  EXPECT_TRUE(second->calls.empty());
  EXPECT_NE(std::find(log.begin(), log.end(), "🔍 Coincidencias [tab_1]: 7"), log.end());

  // A search without matches counts 0, which differs from having no value: that means no answer.
  find->setQuery("nada");
  loop.runUntilIdle();
  EXPECT_EQ(find->matches(), 0);

  // Both calls reach the view although the loop has not run in between; only the answer to the
  // second carries the newest generation.
  find->next();
  find->previous();
  loop.runUntilIdle();
  EXPECT_EQ(finds(*first), (std::vector<std::string>{"find tarea", "find nada", "findNext", "findPrevious"}))
      << "the same tab walks its matches without searching again";
  EXPECT_GT(changes, 0);
}

// The search for "ta" runs as generation 2 and its answer is due at 400 ms. "tarea" starts at 100
// ms as generation 3 and is answered by 110 ms. When the 12 for "ta" arrives, 2 no longer equals
// 3, so the 7 stays.
TEST_F(PageFindTest, AnAnswerForAnEarlierQueryIsNotShown) {
  first->findDelays["ta"] = Millis(400);  // a long page answers "ta" late
  find->open();
  find->setQuery("ta");
  loop.advance(Millis(100));
  find->setQuery("tarea");
  loop.advance(Millis(10));
  EXPECT_EQ(find->matches(), 7);
  loop.advance(Millis(1000));
  EXPECT_EQ(find->matches(), 7) << "the late answer for \"ta\" is dropped";
}

TEST_F(PageFindTest, TheSearchFollowsTheActiveTab) {
  find->open();
  find->setQuery("parcial");
  loop.runUntilIdle();
  first->calls.clear();

  state->_switchTab("tab_2");
  // Switching tabs does not tell PageFind anything; the test makes the call that normally follows
  // a rebuild.
  find->followActiveTab();
  loop.runUntilIdle();
  EXPECT_EQ(first->calls, std::vector<std::string>{"findFinish"}) << "the old tab loses its highlights";
  EXPECT_EQ(finds(*second), std::vector<std::string>{"find parcial"});
  EXPECT_EQ(find->matches(), 2);

  find->followActiveTab();  // a rebuild with nothing new searches nothing
  find->next();
  loop.runUntilIdle();
  EXPECT_EQ(finds(*second), (std::vector<std::string>{"find parcial", "findNext"}));

  // A tab whose view comes later is searched once it is there.
  state->_addNewTab();
  // The new tab has no view, so the search in tab_2 ends and the count goes, but nothing can be
  // asked yet.
  find->followActiveTab();
  loop.runUntilIdle();
  EXPECT_FALSE(find->matches().has_value());
  auto third = withView(2);
  // The tab is the same, but its controller now differs from the empty one recorded, which starts
  // the search.
  find->followActiveTab();
  loop.runUntilIdle();
  EXPECT_EQ(finds(*third), std::vector<std::string>{"find parcial"});
}

TEST_F(PageFindTest, ClosingEndsTheSearchAndReopeningSearchesAgain) {
  find->open();
  find->setQuery("tarea");
  loop.runUntilIdle();
  find->close();
  loop.runUntilIdle();
  EXPECT_EQ(first->calls.back(), "findFinish");
  EXPECT_FALSE(find->matches().has_value());
  EXPECT_EQ(find->query(), "tarea") << "kept for the next opening";

  find->next();  // closed: nothing
  state->_switchTab("tab_2");
  // While the bar is closed, neither this nor next() may reach a view, even though the active tab
  // has changed.
  find->followActiveTab();
  loop.runUntilIdle();
  EXPECT_TRUE(second->calls.empty());

  find->open();
  loop.runUntilIdle();
  EXPECT_EQ(finds(*second), std::vector<std::string>{"find tarea"});
  // Emptying the query ends the search as closing does, but the bar stays open.
  find->setQuery("");
  loop.runUntilIdle();
  EXPECT_EQ(second->calls.back(), "findFinish") << "an empty query clears the highlights";
  EXPECT_FALSE(find->matches().has_value());
}

TEST_F(PageFindTest, AFailedSearchIsLoggedAndShowsNoCount) {
  // The old count is cleared before the view is asked, so a failure leaves no value rather than a
  // stale number.
  first->failNextOperation = true;
  find->open();
  find->setQuery("tarea");
  loop.runUntilIdle();
  EXPECT_FALSE(find->matches().has_value());
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const auto& l) { return l.starts_with("❌ Error al buscar [tab_1]: view gone"); }));
}

TEST_F(PageFindTest, AnswersAfterTheScreenWentAwayAreDropped) {
  first->findDelays["tarea"] = Millis(200);
  find->open();
  find->setQuery("tarea");
  state->dispose();
  // Taken after dispose(), so that only a notification caused by the late answer would make a
  // difference.
  const int before = changes;
  loop.advance(Millis(500));
  EXPECT_EQ(changes, before);
  EXPECT_FALSE(find->matches().has_value());
}

}  // namespace
}  // namespace orvia
