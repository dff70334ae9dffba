// The pages' notifications through a whole screen state, on views the test
// drives: that WebKit raises them, and what the notification service gets,
// is shown by tests/gui/notifications_test.py.
#include "app/shell/page_notifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/screen_state_test.h"

namespace orvia {
namespace {

using Made = testing::FakeBrowserViewFactory::Made;

constexpr const char* kPlatform = "https://app.orviaaula.com";

// Feeds notifications in through fake views and reads the outcome from the fake notifier, the
// tabs' badges and the log.
class PageNotificationsTest : public screen_state_test::StartedScreenTest {
 protected:
  void SetUp() override {
    services.browserViews = &factory;
    services.notifier = &notifier;
    start(productionDeployment());
    first = created(0);
  }
  // Hands the view's controller to the screen, as a real view does once it exists, and lets the
  // work this starts finish. The index follows the order in which views were made.
  std::shared_ptr<Made> created(std::size_t index) {
    auto view = factory.made.at(index);
    view->events.onCreated(view->controller);
    loop.runUntilIdle();
    return view;
  }
  // A second tab, which is then the one shown.
  std::shared_ptr<Made> secondTab() {
    state->_addNewTab();
    return created(1);
  }
  // Raises one notification as the page would and returns its engine id. These ids count across
  // all views and are separate from the desktop ids in `notifier.shown`; a click that reaches the
  // page leaves its engine id in `pageClicks`.
  std::uint64_t raise(Made& view, std::string title = "Tarea nueva", std::string origin = kPlatform) {
    PageNotification n;
    n.id = ++engineIds;
    n.origin = std::move(origin);
    n.title = std::move(title);
    n.body = "Matemáticas: entrega el viernes";
    n.clicked = [this, id = n.id] { pageClicks.push_back(id); };
    view.notification(std::move(n));
    return engineIds;
  }
  // By position in the strip, not by tab id: once tab_1 is closed, badge(0) is that of tab_2.
  int badge(std::size_t tab) const { return state->tabs().at(tab)->notificationBadge; }
  std::size_t logged(const std::string& fragment) const {
    std::size_t n = 0;
    for (const auto& line : log) n += line.find(fragment) != std::string::npos;
    return n;
  }

  testing::FakeDesktopNotifier notifier;
  std::shared_ptr<Made> first;
  std::uint64_t engineIds = 0;
  std::vector<std::uint64_t> pageClicks;
};

TEST_F(PageNotificationsTest, OnlyPlatformPagesMayAskAndNotify) {
  struct Case {
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"https://app.orviaaula.com", true},
      {"https://sanjose.orviaaula.com:8443", true},
      {"https://APP.OrviaAula.com", true},
      // In the clear while the platform runs on TLS: anyone's on the way.
      {"http://orviaaula.com", false},
      {"http://app.orviaaula.com:80", false},
      // Look-alikes, and hosts a tab may show that are not the platform.
      {"https://orviaaula.com.evil.example", false},
      {"https://evilorviaaula.com", false},
      {"https://orviaaula.co", false},
      {"https://paypal.com", false},
      {"https://accounts.google.com", false},
      // Opaque and hostless origins name no one.
      {"null", false},
      {"", false},
      {"file:///home/alumno/tarea.html", false},
      {"data:text/html,<script>new Notification('x')</script>", false},
      {"ftp://app.orviaaula.com", false},
  };
  // Each origin is tried both ways, as a permission request and as a notification raised without
  // asking, since both must give the same answer. The three allowed ones stay below the limit of
  // five, so the clock can stand still.
  for (const auto& c : cases) {
    notifier.shown.clear();
    EXPECT_EQ(first->permission(loop, {c.origin, {"notifications"}}), c.allowed) << c.origin;
    raise(*first, "Aviso", c.origin);
    EXPECT_EQ(notifier.shown.size(), c.allowed ? 1u : 0u) << c.origin;
  }
  // Fifteen origins less the three allowed; the log line comes from the raise, not from the
  // permission request.
  EXPECT_EQ(logged("Notificación rechazada"), 12u);
}

TEST_F(PageNotificationsTest, WhatTheServiceShows) {
  raise(*first, "Nueva calificación");
  raise(*first, "");
  // The "ñ" takes bytes 119 and 120, so a cut at 120 would split it; the clip steps back to 119.
  raise(*first, std::string(119, 'a') + "ñandú" + std::string(100, 'b'));
  ASSERT_EQ(notifier.shown.size(), 3u);
  EXPECT_EQ(notifier.shown[0].title, "Nueva calificación");
  EXPECT_EQ(notifier.shown[0].body, "Matemáticas: entrega el viernes");
  EXPECT_EQ(notifier.shown[1].title, "ORVIA") << "an empty title still names the app";
  EXPECT_EQ(notifier.shown[2].title, std::string(119, 'a') + "…") << "never half a character";
  EXPECT_NE(notifier.shown[0].id, notifier.shown[1].id);
}

TEST_F(PageNotificationsTest, APageIsHeldToFiveInTenSecondsOnTheExecutorsClock) {
  auto second = secondTab();
  // Five of the eight are shown; the other three are dropped and share one log line.
  for (int i = 0; i < 8; ++i) raise(*first);
  EXPECT_EQ(notifier.shown.size(), 5u);
  EXPECT_EQ(logged("Demasiadas notificaciones [tab_1]"), 1u) << "a burst is logged once";
  // Another tab has its own count.
  raise(*second);
  EXPECT_EQ(notifier.shown.size(), 6u);

  // At 9999 ms the first five still count, so this raise is dropped, and the last log line is too
  // recent for another. One millisecond later all five expire, five of the next six pass and the
  // sixth is logged again.
  loop.advance(Millis(9999));
  raise(*first);
  EXPECT_EQ(notifier.shown.size(), 6u) << "the first five are still within ten seconds";
  loop.advance(Millis(1));
  for (int i = 0; i < 6; ++i) raise(*first);
  EXPECT_EQ(notifier.shown.size(), 11u) << "a new span admits five more";
  EXPECT_EQ(logged("Demasiadas notificaciones [tab_1]"), 2u);
}

TEST_F(PageNotificationsTest, TheBellCountsWhatTabsNotShownRaisedUntilTheyAreShown) {
  // Opening the second tab makes it the active one, so the first tab is the hidden one here.
  auto second = secondTab();
  raise(*first);
  raise(*first);
  raise(*second);  // raised by the tab on display: no bell
  EXPECT_EQ(badge(0), 2);
  EXPECT_EQ(badge(1), 0);
  EXPECT_EQ(PageNotifications::badgeLabel(badge(0)), "2 notificaciones");
  EXPECT_EQ(PageNotifications::badgeLabel(1), "1 notificación");

  // Now tab_1 is on display, so the next notification of tab_2 earns a bell.
  state->_switchTab("tab_1");
  EXPECT_EQ(badge(0), 0);
  raise(*second);
  EXPECT_EQ(badge(1), 1);
  // Closing the tab on display shows its neighbour, whose bell goes too.
  state->_closeTab("tab_1");
  EXPECT_EQ(state->activeTabId(), "tab_2");
  EXPECT_EQ(badge(0), 0);
}

TEST_F(PageNotificationsTest, AClickShowsTheRaisingTabAndTellsThePage) {
  auto second = secondTab();
  const auto engineId = raise(*first, "Mensaje del tutor");
  ASSERT_EQ(notifier.shown.size(), 1u);
  ASSERT_EQ(state->activeTabId(), "tab_2");

  // One click has four effects to check: the tab switches, its bell goes, the window comes up and
  // the page hears of it under its engine id.
  notifier.click(notifier.shown[0].id);
  EXPECT_EQ(state->activeTabId(), "tab_1");
  EXPECT_EQ(badge(0), 0);
  EXPECT_EQ(host.raised, 1);
  EXPECT_EQ(pageClicks, std::vector<std::uint64_t>{engineId});
  EXPECT_EQ(logged("Notificación pulsada [tab_1]"), 1u);

  // A second click on it, or one of an earlier run, only raises the window.
  state->_switchTab("tab_2");
  // The first id was used up by the click above, "99" was never given out, and the last two are
  // not numbers. Each raises the window once, which takes the count from 1 to 5.
  for (const char* id : {notifier.shown[0].id.c_str(), "99", "tab_1", ""}) notifier.click(id);
  EXPECT_EQ(state->activeTabId(), "tab_2");
  EXPECT_EQ(host.raised, 5);
  EXPECT_EQ(pageClicks.size(), 1u);
}

TEST_F(PageNotificationsTest, ClosingATabOrThePageWithdrawsItsNotifications) {
  auto second = secondTab();
  raise(*first);
  const auto closedByPage = raise(*first);
  raise(*second);
  raise(*first);
  ASSERT_EQ(notifier.shown.size(), 4u);

  // The page closes by engine id, while the service withdraws by desktop id; the second call finds
  // no record left and does nothing.
  first->notificationClosed(closedByPage);
  EXPECT_EQ(notifier.withdrawn, std::vector<std::string>{notifier.shown[1].id});
  first->notificationClosed(closedByPage);
  EXPECT_EQ(notifier.withdrawn.size(), 1u) << "closed once";

  // Only the records of tab_1 go, oldest first; the third notification belongs to tab_2 and stays.
  state->_closeTab("tab_1");
  EXPECT_EQ(notifier.withdrawn,
            (std::vector<std::string>{notifier.shown[1].id, notifier.shown[0].id, notifier.shown[3].id}));
  // Its notification, clicked after all, finds no tab to show.
  notifier.click(notifier.shown[0].id);
  EXPECT_EQ(state->activeTabId(), "tab_2");
  EXPECT_TRUE(pageClicks.empty());
}

TEST_F(PageNotificationsTest, ATabKeepsItsNewestNotificationsOnly) {
  // Waiting a full span after each raise keeps the rate limit out of it. With 22 raised and 20
  // kept, the 21st pushes out the first and the 22nd the second.
  for (int i = 0; i < PageNotifications::kKeptPerTab + 2; ++i) {
    raise(*first);
    loop.advance(PageNotifications::kBurstSpan);
  }
  EXPECT_EQ(notifier.withdrawn, (std::vector<std::string>{notifier.shown[0].id, notifier.shown[1].id}));
}

TEST_F(PageNotificationsTest, AGoneScreenWithdrawsAllAndItsViewsRaiseNothingMore) {
  auto second = secondTab();
  raise(*first);
  raise(*second);
  EXPECT_TRUE(notifier.hasHandler());
  // The test still holds both views after the state is gone, so it can raise once more and see
  // that nothing reaches the notifier.
  state->dispose();
  state.reset();
  EXPECT_FALSE(notifier.hasHandler());
  EXPECT_EQ(notifier.withdrawn, (std::vector<std::string>{notifier.shown[0].id, notifier.shown[1].id}));
  raise(*first);
  EXPECT_EQ(notifier.shown.size(), 2u);
}

}  // namespace
}  // namespace orvia
