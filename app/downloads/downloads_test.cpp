/*
 * Checks how URLs are classified by the probe and how repeated downloads are recognised, using
 * fake services and a virtual clock. A typical probe test scripts an HTTP answer, runs the probe
 * until the executor is idle, and compares the answer with the requests sent and the lines logged.
 * The number of requests shows whether an answer came from the cache. One test follows a redirect
 * through to the saved file, to see which host receives the cookies.
 */
#include "app/downloads/downloads_test.h"

namespace orvia::downloads_test {
namespace {

// ---- Probe ------------------------------------------------------------------

TEST_F(DownloadsTest, ProbeAsksOnceWithTheAppsHeadersAndRemembersAFile) {
  http.answers[kGenerator] = {200, {{"content-type", "Application/PDF"}}, {}, std::nullopt};
  EXPECT_EQ(probe(kGenerator), "application/pdf");
  ASSERT_EQ(http.requests.size(), 1u);
  const HttpRequest& head = http.requests[0];
  EXPECT_EQ(head.method, HttpRequest::Method::Head);
  // The cookie values come from the fixture's SetUp and are joined into a single header.
  EXPECT_EQ(head.headers, (Headers{{"User-Agent", "ORVIA-Vantix"}, {"Cookie", "PHPSESSID=abc123; curso=8"}}));
  EXPECT_EQ(head.headTimeout, Millis(15'000));
  // A probe sets only the head limit; the body and total limits stay empty.
  EXPECT_FALSE(head.bodyTimeout);
  EXPECT_FALSE(head.totalTimeout);
  EXPECT_EQ(log, std::vector<std::string>{"🔍 HEAD " + std::string(kGenerator) + " -> application/pdf => descargable"});

  EXPECT_EQ(probe(kGenerator), "application/pdf");
  EXPECT_EQ(http.requests.size(), 1u) << "a known file is not probed again";
  // The added "#" makes a different cache key, and no answer is scripted for that text, so the
  // second request fails.
  EXPECT_EQ(probe(std::string(kGenerator) + "#"), "desconocido") << "the cache is keyed by the exact text";
  EXPECT_EQ(http.requests.size(), 2u);
}

TEST_F(DownloadsTest, PagesAreRememberedAndAnsweredNone) {
  struct Case {
    // No value here means that the answer has no content-type header.
    std::optional<std::string> type;
    std::optional<std::string> kind;
    std::string logged;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, " ->  => html"},
      {"Text/HTML; charset=UTF-8", std::nullopt, " -> text/html; charset=utf-8 => html"},
      {"application/xhtml+xml", "application/xhtml+xml", " -> application/xhtml+xml => descargable"},
  };
  // Gives each case its own URL, and so its own cache entry.
  int n = 0;
  for (const auto& c : cases) {
    const std::string url = "https://p.test/descargar.php?n=" + std::to_string(n++);
    Headers headers;
    if (c.type) headers["content-type"] = *c.type;
    http.answers[url] = {404, headers, {}, std::nullopt};  // the status does not matter
    log.clear();
    EXPECT_EQ(probe(url), c.kind) << url;
    EXPECT_EQ(log, std::vector<std::string>{"🔍 HEAD " + url + c.logged});
    const auto before = http.requests.size();
    EXPECT_EQ(probe(url), c.kind);
    EXPECT_EQ(http.requests.size(), before) << "no second request for " << url;
  }
}

TEST_F(DownloadsTest, StoredFilesAndUrlsWithoutHostAreAnsweredWithoutARequest) {
  EXPECT_EQ(probe(kStored), "descargable");
  EXPECT_EQ(probe(kStored), "descargable");
  // The first two have neither scheme nor host; the last two have a scheme but no host.
  for (const char* url :
       {"/sistema/descargar.php", "descargar.php", "file:///descargar.php", "mailto:x@descargar.test"})
    EXPECT_EQ(probe(url), std::nullopt) << url;
  EXPECT_TRUE(http.requests.empty());
  EXPECT_TRUE(cookies.asked.empty());
  EXPECT_TRUE(log.empty());
}

TEST_F(DownloadsTest, FailedProbesAnswerUnknownAndAreAskedAgain) {
  const std::string refused = "https://p.test/descargar.php?f=1";
  const std::string badPort = "https://p.test:puerto/descargar.php";
  const std::string badEscape = "https://p.test/descargar.php?f=%zz";
  // No answer is scripted for this URL, so the fake client refuses the connection.
  EXPECT_EQ(probe(refused), "desconocido");
  EXPECT_EQ(probe(refused), "desconocido");
  EXPECT_EQ(http.requests.size(), 2u) << "a failure is not remembered";
  EXPECT_EQ(probe(badPort), "desconocido");
  EXPECT_EQ(probe(badEscape), "desconocido");
  // With no active tab the cookie hook returns an error, which fails the probe before a request is
  // sent even though an answer is scripted.
  activeTab.reset();
  http.answers[kGenerator] = {200, {{"content-type", "application/pdf"}}, {}, std::nullopt};
  EXPECT_EQ(probe(kGenerator), "desconocido");
  EXPECT_EQ(http.requests.size(), 2u) << "no request without an active tab";
  // One line for each failed probe: two refused, then the bad port, the bad escape and the missing
  // tab. So index 2 is the port and index 4 the tab.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "⚠️ HEAD falló para " + refused + ": connection refused");
  EXPECT_EQ(log[2], "⚠️ HEAD falló para " + badPort + ": URL no válida: " + badPort);
  EXPECT_EQ(log[4], "⚠️ HEAD falló para " + std::string(kGenerator) + ": Bad state: No element");
}

TEST_F(DownloadsTest, ProbeGivesUpAfterFifteenSeconds) {
  http.answers[kGenerator] = {200, {{"content-type", "application/pdf"}}, {}, std::nullopt};
  // The head would arrive at 20,000 ms, beyond the limit of 15,000, so the probe is still waiting
  // at 14,999 and ends one millisecond later.
  http.deliveries[kGenerator].headDelay = Millis(20'000);
  auto p = startProbe(kGenerator);
  executor.advance(Millis(14'999));
  EXPECT_FALSE(p->answer);
  executor.advance(Millis(1));
  ASSERT_TRUE(p->answer);
  EXPECT_EQ(*p->answer, "desconocido");
  EXPECT_EQ(log.back(), "⚠️ HEAD falló para " + std::string(kGenerator) + ": tiempo de espera agotado (cabecera)");
  // Removes the delay, so the same URL now answers in time; this works only because the time-out
  // was not cached.
  http.deliveries.clear();
  EXPECT_EQ(probe(kGenerator), "application/pdf") << "probed again after the time-out";
}

TEST_F(DownloadsTest, CookiesOnlyFromAnActiveViewAndSilentWhenTheStoreFails) {
  http.answers[kGenerator] = {200, {{"content-type", "text/html"}}, {}, std::nullopt};
  const std::string other = "https://p.test/descargar.php?x=2";
  const std::string third = "https://p.test/descargar.php?x=3";
  http.answers[other] = http.answers[kGenerator];
  http.answers[third] = http.answers[kGenerator];
  // Three ways to end up without cookies follow, each with its own URL to avoid the cache: a store
  // that fails, an empty store, and a tab without a view.
  cookies.fail = true;
  probe(kGenerator);
  cookies.fail = false;
  cookies.cookies.clear();
  probe(other);
  cookies.cookies = {{"a", "1"}};
  activeTab = false;
  probe(third);
  for (const auto& r : http.requests) EXPECT_EQ(r.headers, (Headers{{"User-Agent", "ORVIA-Vantix"}}));
  // The failing store and the empty one were asked; the third probe stopped at the tab check.
  EXPECT_EQ(cookies.asked.size(), 2u) << "the store is not asked when the active tab has no view";
  for (const auto& line : log) EXPECT_EQ(line.find("cookie"), std::string::npos) << line;
}

TEST_F(DownloadsTest, AProbeThatOutlivesItsOwnerStillFinishes) {
  http.answers[kGenerator] = {200, {{"content-type", "application/pdf"}}, {}, std::nullopt};
  http.deliveries[kGenerator].headDelay = Millis(500);
  auto p = startProbe(kGenerator);
  // The probe runs in the fixture's scope, not in the tasks of the destroyed object, so it goes
  // on, with its own shared pointer keeping the state alive.
  downloads.reset();
  executor.advance(Millis(500));
  ASSERT_TRUE(p->answer);
  EXPECT_EQ(*p->answer, "application/pdf");
}

TEST_F(DownloadsTest, AProbeAndADownloadSentElsewhereCarryNoneOfTheFirstHostsCookies) {
  // The cookie belongs to p.test, so a request to the other host must go without it.
  cookies.jar = {{"p.test", {"PHPSESSID", "abc123"}, false}};
  const std::string cdn = "https://cdn.otro.test/f/notas.pdf";
  // The redirect itself is typed text/html, so a probe that stopped at the first answer would
  // report a page.
  http.answers[kGenerator] = {302, {{"location", cdn}, {"content-type", "text/html"}}, {"<a>movido</a>"}, {}};
  http.answers[cdn] = pdf({"%PDF-1.4 notas"});
  EXPECT_EQ(probe(kGenerator), "application/pdf") << "the type is the final answer's";
  dialogs.answer = std::optional<std::filesystem::path>(chosen / "notas.pdf");
  download(kGenerator, "application/pdf");
  EXPECT_EQ(readFile(chosen / "notas.pdf"), "%PDF-1.4 notas") << "no redirect's body in the file";
  // Two for the probe and two for the download: each goes to the first host and then to the
  // redirect's target.
  ASSERT_EQ(http.requests.size(), 4u);
  for (const auto& r : http.requests) {
    if (r.url == kGenerator) {
      EXPECT_EQ(r.headers.at("Cookie"), "PHPSESSID=abc123");
    } else {
      EXPECT_EQ(r.url, cdn);
      EXPECT_EQ(r.headers.count("Cookie"), 0u) << "p.test's session went to " << r.url;
    }
  }
}

// ---- Duplicates -------------------------------------------------------------

TEST_F(DownloadsTest, DuplicateWindowIsTenSecondsFromTheFirstAcceptedStart) {
  // Accepted at 0 ms, which starts the window of this URL; the one for kGenerator starts at 5,000
  // ms.
  EXPECT_FALSE(downloads->_descargaDuplicada(kStored));
  executor.advance(Millis(5'000));
  EXPECT_TRUE(downloads->_descargaDuplicada(kStored)) << "and this attempt does not stretch the window";
  EXPECT_FALSE(downloads->_descargaDuplicada(kGenerator)) << "each URL has its own window";
  executor.advance(Millis(5'000));
  EXPECT_TRUE(downloads->_descargaDuplicada(kStored)) << "at exactly 10,000 ms";
  executor.advance(Millis(1));
  EXPECT_FALSE(downloads->_descargaDuplicada(kStored)) << "at 10,001 ms: a new start";
  executor.advance(Millis(9'999));
  EXPECT_TRUE(downloads->_descargaDuplicada(kStored));
  // The clock is now at 20,000 ms. kStored, accepted again at 10,001, is 9,999 ms old and still
  // blocked; kGenerator, accepted at 5,000, is 15,000 ms old and free.
  EXPECT_FALSE(downloads->_descargaDuplicada(kGenerator)) << "its own window ended at 15,000 ms";
}

}  // namespace
}  // namespace orvia::downloads_test
