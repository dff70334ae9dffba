/*
 * Drives the update check and the installer dialog from end to end against canned HTTP answers and
 * a virtual clock. The first tests serve a version document, run the check and read its result and
 * the captured log lines. The later ones also serve a signed installer, open the dialog and look
 * at the faces it was given, the file on disk, the started processes and the recorded exits.
 * Answers and limits have to be set before the checker is first used, because the fixture builds
 * it once and keeps it.
 */
#include "app/update/version_checker_test.h"

namespace orvia::version_checker_test {
namespace {

// ---- check ------------------------------------------------------------------

TEST_F(VersionCheckerTest, AsksTheEndpointWithTenSecondsForTheWholeExchange) {
  // Build 52 is one above the installed 51, so the document makes an update without naming a
  // version.
  serveDocument(R"({"latest_build":52,"force_update":true,"urls":{")" + std::string(kPlatformKey) +
                R"(":"https://dl/x"}})");
  const auto r = runCheck();
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].url, kVersionUrl);
  EXPECT_EQ(http.requests[0].method, HttpRequest::Method::Get);
  EXPECT_TRUE(http.requests[0].headers.empty());
  EXPECT_EQ(http.requests[0].totalTimeout, Millis(10000));
  EXPECT_EQ(http.requests[0].redirects, HttpRequest::Redirects::NeverToHttp);
  EXPECT_TRUE(r.hasUpdate);
  EXPECT_TRUE(r.forceUpdate);
  EXPECT_EQ(r.downloadUrl, "https://dl/x");
  EXPECT_TRUE(log.empty());
}

TEST_F(VersionCheckerTest, PlatformKeyNamesTheSectionAndTheUrl) {
  serveDocument(R"({"urls":{"windows":"W","linux":"L"},"platforms":{"windows":{"latest_build":60}}})");
  // The platform has to be chosen before runCheck(), which asks for the checker without naming one
  // and gets this one back. The section's build 60 beats 51, and the general urls still supply W
  // because the section has none.
  checker("windows");
  const auto out = runCheck();
  EXPECT_TRUE(out.hasUpdate);
  EXPECT_EQ(out.downloadUrl, "W");
}

TEST_F(VersionCheckerTest, NonOkStatusAnswersTheInstalledVersionWithoutALogLine) {
  // An error status is not treated as a failure of the check: the result carries the installed
  // version, where the failures in the next test leave it empty.
  serveDocument("oops", 500, "text/html");
  const auto r = runCheck();
  EXPECT_FALSE(r.hasUpdate);
  EXPECT_FALSE(r.forceUpdate);
  EXPECT_EQ(r.latestVersion, "5.1.19");
  EXPECT_EQ(r.downloadUrl, std::nullopt);
  EXPECT_TRUE(log.empty());
}

TEST_F(VersionCheckerTest, EveryFailureIsLoggedAndAnswersNoUpdate) {
  struct Case {
    const char* name;
    std::function<void(VersionCheckerTest&)> arrange;
  };
  const Case cases[] = {
      {"timeout",
       [](VersionCheckerTest& t) {
         // Status 0 with an error text plays an exchange that ended without any answer.
         t.http.answers[kVersionUrl] = {0, {}, {}, "tiempo de espera agotado"};
       }},
      {"no server", [](VersionCheckerTest& t) { t.http.answers.clear(); }},
      {"force as text", [](VersionCheckerTest& t) { t.serveDocument(R"({"latest_build":52,"force_update":"true"})"); }},
      {"build as text", [](VersionCheckerTest& t) { t.serveDocument(R"({"latest_build":"52","force_update":true})"); }},
      {"build 52.0", [](VersionCheckerTest& t) { t.serveDocument(R"({"latest_build":52.0,"force_update":true})"); }},
      {"not json", [](VersionCheckerTest& t) { t.serveDocument("<html></html>"); }},
      {"bad charset", [](VersionCheckerTest& t) { t.serveDocument("{}", 200, "application/json; charset=nope"); }},
      {"no package info", [](VersionCheckerTest& t) { t.packageInfo.info.reset(); }},
  };
  for (const auto& c : cases) {
    log.clear();
    // Restored for each case because the last one removes it. With 51 installed, a 52 read
    // leniently from the wrong type would show up as an update.
    packageInfo.info = PackageInfo{"ORVIA Aula Virtual", "ORVIA", "5.1.19", "51"};
    c.arrange(*this);
    const auto r = runCheck();
    EXPECT_FALSE(r.hasUpdate) << c.name;
    EXPECT_FALSE(r.forceUpdate) << c.name;
    EXPECT_EQ(r.latestVersion, "") << c.name;
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_TRUE(log[0].starts_with("⚠️ Error chequeando versión: ")) << log[0];
  }
}

TEST_F(VersionCheckerTest, DocumentIsDecodedByItsCharset) {
  // Byte F3 is ó in ISO-8859-1 but is not valid UTF-8 before an n, so the expected text comes out
  // only if the charset is honoured.
  serveDocument("{\"message\":\"Actualizaci\xf3n\"}", 200, "application/json; charset=iso-8859-1");
  EXPECT_EQ(runCheck().message, "Actualización");
}

// ---- dialog and installer ------------------------------------------------------

TEST_F(VersionCheckerTest, ForcedUpdateDownloadsVerifiesStartsAndEndsThreeSecondsLater) {
  // Cuts after 10 and 20 bytes give three progress steps. The echo line alone is 24 bytes long, so
  // the last chunk is not empty.
  const std::vector<std::string> chunks = {kInstaller.substr(0, 10), kInstaller.substr(10, 10), kInstaller.substr(20)};
  serveInstaller(chunks, kInstaller.size());
  auto dialog = showDialog(kInstallerUrl);
  ASSERT_NE(dialog, nullptr);

  // The local name keeps the query, with its question mark turned into an underscore.
  const auto path = folders.temp / "orvia-setup.sh_v=2";
  // Worked out from the actual size, since the program header comes from a helper; with 50 bytes
  // the steps would read 20% and 40%.
  const auto p1 = std::to_string(std::llround(10.0 * 100 / kInstaller.size()));
  const auto p2 = std::to_string(std::llround(20.0 * 100 / kInstaller.size()));
  const std::vector<std::string> expected = {
      "Conectando...",
      "Descargando instalador...",
      "Descargando... " + p1 + "%",
      "Descargando... " + p2 + "%",
      "Descargando... 100%",
      "Descarga completada. Iniciando instalador...",
      "Ejecutando instalador...",
      "Instalador lanzado. Una vez instalado, abre ORVIA de nuevo.",
  };
  EXPECT_EQ(dialog->statuses(), expected);
  // Two faces come before the transfer, so index 2 belongs to the first chunk.
  EXPECT_EQ(dialog->faces[2].percent, p1 + "%");
  EXPECT_DOUBLE_EQ(dialog->faces.back().progress, 1.0);
  EXPECT_EQ(fileText(path), kInstaller);
  EXPECT_EQ(processes.started, std::vector<std::string>{"exec " + path.string()});
  EXPECT_EQ(http.requests.back().url, "https://dl.example.org/linux/orvia-setup.sh.minisig?v=2")
      << "the signature of the same file, not the installer again";

  // The virtual clock stands one millisecond short of the three seconds, then exactly on them,
  // without real waiting.
  executor.advance(Millis(2999));
  EXPECT_TRUE(exits.empty());
  EXPECT_FALSE(dialog->wasClosed);
  executor.advance(Millis(1));
  EXPECT_TRUE(dialog->wasClosed);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].first, 0);
  EXPECT_TRUE(std::filesystem::exists(path)) << "the installer is never deleted";
}

TEST_F(VersionCheckerTest, InstallerAndSignatureMayTakeLongButNotStallOrLeaveHttps) {
  serveInstaller({kInstaller}, kInstaller.size());
  showDialog(kInstallerUrl);
  ASSERT_EQ(processes.started.size(), 1u);
  ASSERT_GE(http.requests.size(), 2u);
  // The installer is requested first and its signature last, so the final two requests are this
  // pair. An idle limit without a total one lets a slow transfer go on as long as bytes keep
  // coming.
  for (const auto& request : {http.requests[http.requests.size() - 2], http.requests.back()}) {
    EXPECT_EQ(request.idleTimeout, Millis(60000)) << request.url;
    EXPECT_EQ(request.totalTimeout, std::nullopt) << request.url;
    EXPECT_EQ(request.headTimeout, std::nullopt) << request.url;
    EXPECT_EQ(request.bodyTimeout, std::nullopt) << request.url;
    EXPECT_EQ(request.redirects, HttpRequest::Redirects::NeverToHttp) << request.url;
  }
  EXPECT_EQ(http.requests[http.requests.size() - 2].url, kInstallerUrl);
}

TEST_F(VersionCheckerTest, AnInstallerLargerThanTheLimitIsRefusedBeforeItFillsTheDisk) {
  // The default is 2 * 1024 * 1024 * 1024 bytes; it applies whenever the fixture's
  // maxInstallerBytes is left unset.
  EXPECT_EQ(VersionChecker::Dependencies({executor, kBase, {}, nullptr, nullptr}).maxInstallerBytes,
            std::int64_t{2147483648});
  // With the limit at 100, an announced 120 is refused at the first chunk, although that brings
  // only 60 bytes. With no length, or an announced 60, the second chunk takes the sum to 120 and
  // triggers the refusal.
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::optional<std::size_t> contentLength;
    std::size_t chunksOffered;  // the refusal comes at the first byte over the limit
  };
  const Case cases[] = {
      {"announced", {std::string(60, 'a'), std::string(60, 'b')}, 120, 1},
      {"unannounced", {std::string(60, 'a'), std::string(60, 'b')}, std::nullopt, 2},
      {"more than announced", {std::string(60, 'a'), std::string(60, 'b')}, 60, 2},
  };
  const auto path = folders.temp / "orvia-setup.sh_v=2";
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    http.answers.clear();
    // The limit is handed over when the checker is built, so the old one is dropped and
    // showDialog() makes another with 100.
    checker_.reset();
    maxInstallerBytes = 100;
    serveInstaller(c.chunks, c.contentLength);
    // The counter runs on from case to case, so each one compares against its own starting value.
    const std::size_t offeredBefore = http.chunksDelivered;
    auto dialog = showDialog(kInstallerUrl);
    EXPECT_EQ(dialog->faces.back().status, "Error: el instalador supera el tamaño máximo (100 B)") << c.name;
    EXPECT_TRUE(processes.started.empty()) << c.name;
    // The version document is one chunk too.
    EXPECT_EQ(http.chunksDelivered - offeredBefore, 1 + c.chunksOffered) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name << ": the part already written goes too";
  }
  http.answers.clear();
  checker_.reset();
  serveInstaller({std::string(100, 'x')}, 100);
  showDialog(kInstallerUrl);
  EXPECT_EQ(processes.started.size(), 1u) << "exactly the limit is allowed";
}

TEST_F(VersionCheckerTest, WithoutContentLengthTheBarStaysAtHalfWithTheSize) {
  // The running totals sit on both sides of the unit changes: 1023, 1024, 1048575 and 1048576
  // bytes. The third is still below one MB, so it stays in KB and rounds up to 1024.0.
  serveInstaller({std::string(1023, '#'), std::string(1, 'x'), std::string(1048575 - 1024, 'y'), "z"}, std::nullopt);
  auto dialog = showDialog(kInstallerUrl);
  std::vector<std::string> sizes;
  for (const auto& f : dialog->faces) {
    if (!f.status.starts_with("Descargando... ")) continue;
    EXPECT_DOUBLE_EQ(f.progress, 0.5);
    EXPECT_EQ(f.percent, "50%");
    // The prefix "Descargando... " is 15 characters long; its trailing space also keeps
    // "Descargando instalador..." out of the loop.
    sizes.push_back(f.status.substr(15));
  }
  EXPECT_EQ(sizes, (std::vector<std::string>{"1023 B", "1.0 KB", "1024.0 KB", "1.0 MB"}));
}

TEST_F(VersionCheckerTest, DialogTextsIgnoreACommaDecimalLocale) {
  testing::CommaDecimalLocale locale;
  if (!locale.unavailable().empty()) GTEST_SKIP() << locale.unavailable();
  // 1536 / 1024 is 1.5, which a formatter following the locale would write as 1,5. The second
  // total, 1050112 bytes, is just over one MB and rounds to 1.0.
  serveInstaller({std::string(1536, '#'), std::string(1048576, 'y')}, std::nullopt);
  auto dialog = showDialog(kInstallerUrl);
  std::vector<std::string> statuses;
  for (const auto& f : dialog->faces)
    if (f.status.starts_with("Descargando... ")) statuses.push_back(f.status + " " + f.percent);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Descargando... 1.5 KB 50%", "Descargando... 1.0 MB 50%"}));
}

TEST_F(VersionCheckerTest, MoreBytesThanAnnouncedFillTheBarAndPassAHundredPercent) {
  serveInstaller({kInstaller.substr(0, 20), kInstaller.substr(20)}, 20);
  auto dialog = showDialog(kInstallerUrl);
  // Index 3 is the second chunk's face, after two opening faces and the first chunk at 20 of 20
  // bytes. The bar and its label stop at 100%, while the status text keeps the raw ratio: a
  // 50-byte file would read 250%.
  const auto& last = dialog->faces[3];
  EXPECT_DOUBLE_EQ(last.progress, 1.0);
  EXPECT_EQ(last.percent, "100%");
  EXPECT_EQ(last.status, "Descargando... " + std::to_string(std::llround(kInstaller.size() * 100.0 / 20)) + "%");
  EXPECT_FALSE(processes.started.empty());
}

}  // namespace
}  // namespace orvia::version_checker_test
