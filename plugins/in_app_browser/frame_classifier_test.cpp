/*
 * Drives the classifier the way a view does: evidence goes in first (app loads, history steps,
 * hints, records in flight), then a decision is classified or a record is taken at its response.
 * Time is passed in by hand, so expiry is tested without waiting. Taking a load, hint or record
 * uses it up, so the order of the expectations inside a test matters.
 */
#include "plugins/in_app_browser/frame_classifier.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace orvia {
namespace {

using H = FrameClassifier::Hint;
const Clock::time_point t0{};
constexpr auto ms = [](int n) { return std::chrono::milliseconds(n); };

TEST(FrameClassifierTest, AppLoadsAreMainOnceAndOnlyForTheirUrl) {
  FrameClassifier c;
  c.appLoadStarting("http://h/a#top", t0);
  EXPECT_EQ(c.classify({"http://h/b"}, t0), FrameKind::Unknown);
  EXPECT_EQ(c.classify({"http://h/a"}, t0), FrameKind::Main);
  EXPECT_EQ(c.classify({"http://h/a"}, t0), FrameKind::Unknown) << "used once";
}

TEST(FrameClassifierTest, UrlsCompareAsWebKitWritesThem) {
  // In order: no path, so "/" is appended; a query straight after the host, so "/" goes in before
  // "?"; a path whose capitals stay, since lower-casing stops at the host's end; and no "://", so
  // only the fragment is cut.
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"HTTP://Host.Test?q=1#frag", "http://host.test/?q=1"},
      {"https://h.test/Path/A#x", "https://h.test/Path/A"},
      {"about:blank#x", "about:blank"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FrameClassifier::withoutFragment(in), out) << in;
}

TEST(FrameClassifierTest, HintsMatchUrlAndMethodOnceAndExpire) {
  FrameClassifier c;
  c.addHint("http://h/form", "post", H::Main, t0);
  EXPECT_EQ(c.classify({"http://h/form", "GET"}, t0), FrameKind::Unknown);
  EXPECT_EQ(c.classify({"http://h/form", "POST"}, t0), FrameKind::Main);
  EXPECT_EQ(c.classify({"http://h/form", "POST"}, t0), FrameKind::Unknown);

  c.addHint("http://h/late", "GET", H::Main, t0);
  // Hints last 3 seconds and expiry compares with "greater than", so 3000 ms would still match and
  // 3001 ms does not.
  EXPECT_EQ(c.classify({"http://h/late"}, t0 + ms(3001)), FrameKind::Unknown);
}

TEST(FrameClassifierTest, SubFrameOrAmbiguousHintsNeverGiveMain) {
  FrameClassifier c;
  c.addHint("http://h/x", "GET", H::Sub, t0);
  EXPECT_EQ(c.classify({"http://h/x"}, t0), FrameKind::Sub);

  c.addHint("http://h/y", "GET", H::Main, t0);
  c.addHint("http://h/y", "GET", H::Sub, t0);
  EXPECT_EQ(c.classify({"http://h/y"}, t0), FrameKind::Unknown);

  c.addHint("http://h/z", "GET", H::Main, t0);
  c.withdrawHint("http://h/z", "GET");  // the page cancelled the click
  EXPECT_EQ(c.classify({"http://h/z"}, t0), FrameKind::Unknown);
}

TEST(FrameClassifierTest, RedirectInheritsOnlyFromASingleMainNavigation) {
  FrameClassifier c;
  c.appLoadStarting("http://h/start", t0);
  ASSERT_EQ(c.classify({"http://h/start"}, t0), FrameKind::Main);
  c.noteInFlight("http://h/start", FrameKind::Main, t0);
  // The third value is isRedirect. Type and gesture are left at 0 and false on both sides, which
  // is what ties this redirect to the record above.
  EXPECT_EQ(c.classify({"http://h/next", "GET", true}, t0), FrameKind::Main);
  EXPECT_EQ(c.takeInFlight("http://h/next"), FrameKind::Main) << "the record follows the redirect";

  c.noteInFlight("http://h/main", FrameKind::Main, t0);
  c.noteInFlight("http://h/frame", FrameKind::Unknown, t0);
  // Both records started alike, so the frame's could be the one redirected, and a main record
  // beside it proves nothing.
  EXPECT_EQ(c.classify({"http://h/elsewhere", "GET", true}, t0), FrameKind::Unknown);
  // After 61 seconds both records are past their 60, so this is Unknown for want of any candidate.
  EXPECT_EQ(c.classify({"http://h/x", "GET", true}, t0 + std::chrono::seconds(61)), FrameKind::Unknown);
}

TEST(FrameClassifierTest, ARedirectIsTiedToTheNavigationsThatStartedLikeIt) {
  constexpr int kLink = 0;   // a link click, by the user
  constexpr int kOther = 5;  // a script or a frame's own load
  struct Case {
    const char* name;
    std::vector<std::tuple<const char*, FrameKind, int, bool>> inFlight;
    int redirectType;
    bool redirectGesture;
    FrameKind expected;
  };
  // Records with another type or gesture are skipped. In the first case that leaves only the
  // link's main record, hence Main; in the second only the frame's, hence Unknown.
  const Case cases[] = {
      {"a slow frame beside a clicked link: the link's redirect",
       {{"http://h/frame", FrameKind::Unknown, kOther, false}, {"http://h/report", FrameKind::Main, kLink, true}},
       kLink,
       true,
       FrameKind::Main},
      {"a slow frame beside a clicked link: the frame's redirect",
       {{"http://h/frame", FrameKind::Unknown, kOther, false}, {"http://h/report", FrameKind::Main, kLink, true}},
       kOther,
       false,
       FrameKind::Unknown},
      {"a frame that started like the main load leaves it unknown",
       {{"http://h/frame", FrameKind::Unknown, kOther, false}, {"http://h/app", FrameKind::Main, kOther, false}},
       kOther,
       false,
       FrameKind::Unknown},
      {"nothing started that way",
       {{"http://h/report", FrameKind::Main, kLink, true}},
       kOther,
       false,
       FrameKind::Unknown},
  };
  for (const auto& k : cases) {
    FrameClassifier c;
    for (const auto& [url, kind, type, gesture] : k.inFlight) c.noteInFlight(url, kind, t0, type, gesture);
    FrameClassifier::Decision d{"http://other.example/once", "GET", true};
    d.navigationType = k.redirectType;
    d.userGesture = k.redirectGesture;
    EXPECT_EQ(c.classify(d, t0), k.expected) << k.name;
  }
  // A frame still loading when its page finished keeps the redirect unknown.
  FrameClassifier c;
  c.noteInFlight("http://h/frame", FrameKind::Unknown, t0, kOther, false);
  // Only Main records are erased here. The frame's stays and shares type 5 and no gesture with the
  // app load noted next, so the redirect could belong to either.
  c.mainLoadEnded();
  c.noteInFlight("http://h/app", FrameKind::Main, t0, kOther, false);
  FrameClassifier::Decision d{"http://other.example/x", "GET", true};
  d.navigationType = kOther;
  EXPECT_EQ(c.classify(d, t0), FrameKind::Unknown);
}

TEST(FrameClassifierTest, ARefusedNavigationLeavesNoMainRecordBehind) {
  FrameClassifier c;
  c.noteInFlight("https://foreign.example/page", FrameKind::Main, t0);
  // The fragment is dropped before comparing, so "#x" still finds the record.
  c.refused("https://foreign.example/page#x");
  // The same URL asked for again by a script gets no main record at its
  // answer, so the policy decides it there.
  EXPECT_EQ(c.takeInFlight("https://foreign.example/page"), std::nullopt);
  // Newest first: an answer takes the latest record of its URL.
  c.noteInFlight("http://h/a", FrameKind::Unknown, t0);
  // Records of one URL are not merged: the two stand side by side, and each answer removes one.
  c.noteInFlight("http://h/a", FrameKind::Main, t0);
  EXPECT_EQ(c.takeInFlight("http://h/a"), FrameKind::Main);
  EXPECT_EQ(c.takeInFlight("http://h/a"), FrameKind::Unknown);
}

TEST(FrameClassifierTest, BackForwardIsMainOnlyWhenTheAppAskedForIt) {
  FrameClassifier c;
  EXPECT_EQ(c.classify({"http://h/prev", "GET", false, true}, t0), FrameKind::Unknown);
  // The step is tied to no URL: the next back or forward decision within 10 seconds uses it up.
  c.appHistoryStepStarting(t0);
  EXPECT_EQ(c.classify({"http://h/prev", "GET", false, true}, t0), FrameKind::Main);
}

TEST(FrameClassifierTest, InFlightRecordsEndAtResponseOrMainLoadEnd) {
  FrameClassifier c;
  c.noteInFlight("http://h/a", FrameKind::Main, t0);
  c.noteInFlight("http://h/frame", FrameKind::Unknown, t0);
  c.noteInFlight("about:blank", FrameKind::Unknown, t0);
  c.mainLoadEnded();
  EXPECT_EQ(c.takeInFlight("http://h/a"), std::nullopt);
  // This record was never stored, as noteInFlight skips about: URLs; mainLoadEnded would have kept
  // an Unknown one.
  EXPECT_EQ(c.takeInFlight("about:blank"), std::nullopt);
  // A frame's load outlives its page's until its answer or its time.
  EXPECT_EQ(c.takeInFlight("http://h/frame"), FrameKind::Unknown);
  c.noteInFlight("http://h/old", FrameKind::Unknown, t0);
  c.mainLoadEnded();
  // takeInFlight is given no time and expires nothing itself. Noting a new record at 61 seconds is
  // what drops the old one.
  c.noteInFlight("http://h/new", FrameKind::Unknown, t0 + std::chrono::seconds(61));
  EXPECT_EQ(c.takeInFlight("http://h/old"), std::nullopt);
}

}  // namespace
}  // namespace orvia
