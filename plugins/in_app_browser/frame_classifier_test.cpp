#include "plugins/in_app_browser/frame_classifier.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(c.classify({"http://h/next", "GET", true}, t0), FrameKind::Main);
  EXPECT_EQ(c.takeInFlight("http://h/next"), FrameKind::Main) << "the record follows the redirect";

  c.noteInFlight("http://h/main", FrameKind::Main, t0);
  c.noteInFlight("http://h/frame", FrameKind::Unknown, t0);
  EXPECT_EQ(c.classify({"http://h/elsewhere", "GET", true}, t0), FrameKind::Unknown);
  EXPECT_EQ(c.classify({"http://h/x", "GET", true}, t0 + std::chrono::seconds(61)), FrameKind::Unknown);
}

TEST(FrameClassifierTest, BackForwardIsMainOnlyWhenTheAppAskedForIt) {
  FrameClassifier c;
  EXPECT_EQ(c.classify({"http://h/prev", "GET", false, true}, t0), FrameKind::Unknown);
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
  EXPECT_EQ(c.takeInFlight("http://h/frame"), std::nullopt);
  EXPECT_EQ(c.takeInFlight("about:blank"), std::nullopt);
}

}  // namespace
}  // namespace orvia
