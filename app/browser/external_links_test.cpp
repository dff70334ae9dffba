/*
 * Runs ExternalLinks against a fake launcher and a fake snack bar, with the host lists of the
 * production deployment, so the expected results depend on those lists. Each link goes through a
 * coroutine that a hand-driven loop runs until idle. A test then compares the returned bool with
 * the URLs launched, the snacks shown and the lines logged. The fakes and the log live in the
 * fixture and keep growing during a test, so counts are running totals unless a test clears them.
 */
#include "app/browser/external_links.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/platform/deployment.h"
#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

class ExternalLinksTest : public ::testing::Test {
 protected:
  // The sink receives a view of the line, so emplace_back copies the text before the caller's
  // buffer can go.
  void SetUp() override {
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
  }
  // The sink captures this fixture, so it must be removed before the fixture is destroyed.
  void TearDown() override { setLogSink(nullptr); }

  // The result holds pointers to the fixture's fakes and a callback that reads attached when
  // called, so a test can change either after this returns.
  ExternalLinks make() {
    const Deployment d = productionDeployment();
    return ExternalLinks({{d.allowedHosts, d.meetingHost, d.zoomWebDomains, d.jitsiDomain, d.eightByEightDomain},
                          &launcher,
                          &snacks,
                          [this] { return attached; }});
  }
  // Turns the coroutine into a plain call. An answer still empty once the loop is idle means the
  // task never finished, which fails the test instead of passing for false.
  bool open(ExternalLinks& links, const std::string& url) {
    std::optional<bool> answer;
    TaskScope scope(loop);
    // The lambda captures nothing because its closure dies with this statement, while the
    // coroutine may run later. Parameters live in the coroutine frame: the URL is copied, and
    // links and answer are references that outlast the loop run.
    scope.spawn(
        [](ExternalLinks& l, std::string u, std::optional<bool>& out) -> Task<void> {
          out = co_await l._abrirLinkExterno(u);
        }(links, url, answer),
        "open");
    loop.runUntilIdle();
    EXPECT_TRUE(answer.has_value()) << url;
    return answer.value_or(false);
  }
  // Compares whole lines, so the expected text needs the emoji prefix too.
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  std::vector<std::string> log;
  testing::ManualExecutor loop;
  testing::FakeUrlLauncher launcher;
  testing::FakeSnackBar snacks;
  bool attached = true;
};

TEST_F(ExternalLinksTest, DecidesWhatLeavesTheAppAndWhatTheSystemIsAskedToOpen) {
  struct Case {
    const char* url;
    bool leaves;
    std::optional<std::string> opened;  // what the system was asked to open
  };
  const Case cases[] = {
      {"", false, std::nullopt},
      {"about:blank", false, std::nullopt},
      {"data:text/html,hi", false, std::nullopt},
      {"blob:https://app.orviaaula.com/123", false, std::nullopt},
      {"file:///etc/passwd", false, std::nullopt},
      {"mailto:secretaria@colegio.ec", true, "mailto:secretaria@colegio.ec"},
      {"TEL:+593999", true, "TEL:+593999"},
      {"whatsapp://send?phone=593", true, "whatsapp://send?phone=593"},
      {"zoommtg://zoom.us/join?confno=1", false, std::nullopt},  // not a listed scheme, not web
      {"zoom://zoom.us/join?confno=1", true, "zoom://zoom.us/join?confno=1"},
      {"intent://scan#Intent;end", true, "intent://scan#Intent;end"},
      {"https://us02web.zoom.us/j/85512345678?pwd=abc+d%2Fe", true,
       "zoommtg://us02web.zoom.us/join?action=join&confno=85512345678&pwd=abc+d%2Fe"},
      {"https://zoom.us/s/123", true, "zoommtg://zoom.us/join?action=join&confno=123"},
      {"https://zoom.us/j/123?pwd=", true, "zoommtg://zoom.us/join?action=join&confno=123"},
      {"https://zoom.us/J/123", true, "https://zoom.us/J/123"},  // first segment is case-sensitive
      {"https://zoom.us/j/", true, "https://zoom.us/j/"},
      {"https://meet.jit.si/clase-5", false, std::nullopt},
      {"https://meet.orviaaula.com/sala", false, std::nullopt},
      {"https://meet.other.org/sala", false, std::nullopt},
      {"https://8x8.vc/sala", false, std::nullopt},
      {"https://app.orviaaula.com/sistema/", false, std::nullopt},
      {"https://colegio.sanjose.orviaaula.com/", false, std::nullopt},  // sub-host of an entry
      {"https://checkout.stripe.com/pay", false, std::nullopt},
      {"https://PAYPAL.COM/x", false, std::nullopt},
      {"https://paypal.com.evil.example/x", true, "https://paypal.com.evil.example/x"},
      {"https://evilgoogle.com/", true, "https://evilgoogle.com/"},
      {"https://m.facebook.com/login", true, "https://m.facebook.com/login"},
      {"https://es.wikipedia.org/wiki/Quito", true, "https://es.wikipedia.org/wiki/Quito"},
      {"ftp://files.example.org/a", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // One launcher serves all rows; without this, a row that opens nothing would see the previous
    // row's URL.
    launcher.launched.clear();
    ExternalLinks links = make();
    EXPECT_EQ(open(links, c.url), c.leaves) << c.url;
    if (c.opened) {
      // Comparing the whole list also proves a single launch: a Zoom link that opened must not be
      // followed by its web page.
      EXPECT_EQ(launcher.launched, std::vector<std::string>{*c.opened}) << c.url;
    } else {
      EXPECT_TRUE(launcher.launched.empty()) << c.url;
    }
  }
  EXPECT_TRUE(logged("🔗 Esquema externo: mailto:secretaria@colegio.ec"));
  // Two rows give this link: "/s/123", and "/j/123" with an empty pwd, which is dropped rather
  // than sent as a bare "&pwd=".
  EXPECT_TRUE(logged("🎥 Zoom -> app nativa: zoommtg://zoom.us/join?action=join&confno=123"));
  EXPECT_TRUE(logged("🔗 Dominio externo detectado: es.wikipedia.org -> https://es.wikipedia.org/wiki/Quito"));
}

TEST_F(ExternalLinksTest, WhatTheSystemCannotOpen) {
  ExternalLinks links = make();
  launcher.cannotOpen = {"tel:", "zoommtg:", "https://news.example"};

  // A scheme with no handler still never loads in the view, and says nothing.
  EXPECT_TRUE(open(links, "tel:+593999"));
  // For a listed scheme only an exception leads to the snack; a plain no from canLaunch skips the
  // launch quietly.
  EXPECT_TRUE(snacks.shown.empty());

  // No Zoom app: the web link is handled like any foreign page.
  EXPECT_TRUE(open(links, "https://zoom.us/j/123"));
  // The refused join link falls through to the browser branch, which launches the original URL.
  EXPECT_EQ(launcher.launched, std::vector<std::string>{"https://zoom.us/j/123"});

  // No browser: the user is told, and the view still does not load it.
  EXPECT_TRUE(open(links, "https://news.example/a"));
  // Stops the test here if the list is empty, since the next line indexes it.
  ASSERT_EQ(snacks.shown.size(), 1u);
  EXPECT_EQ(snacks.shown[0].text, "No se puede abrir: https://news.example/a");
  // The existing links object sees this change, because its callback reads the flag each time.
  attached = false;
  EXPECT_TRUE(open(links, "https://news.example/b"));
  EXPECT_EQ(snacks.shown.size(), 1u) << "no message once the screen is gone";
}

// Here canLaunch agrees but the launch itself fails, so valueOrThrow throws and the catch blocks
// decide what the user sees.
TEST_F(ExternalLinksTest, ALauncherThatFailsKeepsTheTabWhereItWasAndSaysSo) {
  ExternalLinks links = make();
  launcher.failLaunching = {"mailto:", "https://news.example", "zoommtg:"};
  // Failing closed: the foreign page or scheme never loads in the app.
  EXPECT_TRUE(open(links, "mailto:a@b.c"));
  EXPECT_TRUE(logged("❌ Error enlace externo: no application answered"));
  EXPECT_TRUE(open(links, "https://news.example/"));
  // One snack comes from the scheme branch and one from the browser branch.
  ASSERT_EQ(snacks.shown.size(), 2u);
  EXPECT_EQ(snacks.shown[0].text, "No se puede abrir: mailto:a@b.c");
  EXPECT_EQ(snacks.shown[1].text, "No se puede abrir: https://news.example/");
  EXPECT_EQ(snacks.shown[1].color, SnackColor::Red);
  // A Zoom app that fails falls back to the web link, which opens.
  EXPECT_TRUE(open(links, "https://zoom.us/j/9"));
  EXPECT_TRUE(logged("⚠️ No se pudo abrir la app de Zoom: no application answered"));
  // The three failed launches left no entry, so the list holds just the web fallback.
  EXPECT_EQ(launcher.launched, std::vector<std::string>{"https://zoom.us/j/9"});
  // No launcher at all on this desktop: the same.
  ExternalLinks bare({{productionDeployment().allowedHosts, "", {}, "", ""}, nullptr, &snacks, [] { return true; }});
  EXPECT_TRUE(open(bare, "https://news.example/c"));
  // A null launcher throws inside the same try block, so the third snack comes from the same
  // catch.
  EXPECT_EQ(snacks.shown.size(), 3u);
}

TEST_F(ExternalLinksTest, MeetingNumbersAndPasswordsAreFormEncoded) {
  ExternalLinks links = make();
  // "12%2034" is decoded to "12 34" and encoded again as "12+34". The password's "&" and "=" stay
  // escaped, so they cannot start another parameter.
  EXPECT_EQ(links._zoomDeepLink("https://zoom.com/w/12%2034?pwd=a%26b%3Dc%C3%B1"),
            "zoommtg://zoom.com/join?action=join&confno=12+34&pwd=a%26b%3Dc%C3%B1");
  // The host is expected in lower case, although _zoomDeepLink inserts the parsed host without
  // changing it.
  EXPECT_EQ(links._zoomDeepLink("https://Company.Zoom.US/j/77"),
            "zoommtg://company.zoom.us/join?action=join&confno=77");
  EXPECT_EQ(links._zoomDeepLink("https://example.org/j/77"), std::nullopt);
  // The name must be the whole host or follow a dot at its end: "notzoom.us" ends with it but
  // lacks the dot.
  for (const char* lookAlike :
       {"https://zoom.us.attacker.example/j/77", "https://notzoom.us/j/77", "https://zoom.com.attacker.example/w/77"})
    EXPECT_EQ(links._zoomDeepLink(lookAlike), std::nullopt) << lookAlike;
  // The host passes, but the first path segment must be "j", "w" or "s".
  EXPECT_EQ(links._zoomDeepLink("https://zoom.us/x/77"), std::nullopt);
  // Bytes of no DNS name stay out of the app's link: the web page opens.
  for (const char* odd :
       {"https://compa\xff\xffny.zoom.us/j/77", "https://a b.zoom.us/j/77", "https://a\"b.zoom.us/j/77"})
    EXPECT_EQ(links._zoomDeepLink(odd), std::nullopt) << odd;
}

}  // namespace
}  // namespace orvia
