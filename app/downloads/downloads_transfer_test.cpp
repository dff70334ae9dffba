/*
 * Checks a download from its GET to the copy the user picks, and what remains on disk and on
 * screen when a step goes wrong. A test scripts the answer for a URL and the reply of the save
 * dialog, starts the download, lets the executor run, and then reads what the fakes recorded and
 * what the two folders hold. The save dialog is the dividing line: a failure before it gives the
 * download error, no file and no reload, while a failure in it or after it keeps the temporary
 * copy and still reloads the tab. Files written by the engine join the same path at the offer.
 */
#include "app/downloads/downloads_test.h"

namespace orvia::downloads_test {
namespace {

// ---- Download and save -----------------------------------------------------

TEST_F(DownloadsTest, AFileIsFetchedStreamedNamedAndSavedWhereTheUserChose) {
  // The name in the header wins over the one in the URL, and its %20 is decoded: "Informe
  // final.pdf", not exportar_notas.
  http.answers[kGenerator] = pdf({"%PDF-1.4 ", "cuerpo", " fin"},
                                 {{"content-disposition", "attachment; filename*=UTF-8''Informe%20final.pdf"}});
  dialogs.answer = std::optional<std::filesystem::path>(chosen / "mi copia.pdf");
  // Starts as true so that the check below also fails if the save dialog is never opened; the
  // callback records the state at the moment of the call.
  bool progressOpenDuringDialog = true;
  dialogs.onCall = [&] { progressOpenDuringDialog = progress.openCount() > 0; };

  download(kGenerator, "application/pdf");

  ASSERT_EQ(http.requests.size(), 1u);
  const HttpRequest& get = http.requests[0];
  EXPECT_EQ(get.method, HttpRequest::Method::Get);
  // The whole header set is compared, so an extra header would fail here too. The cookies are
  // joined into one line with "; " between them.
  EXPECT_EQ(get.headers, (Headers{{"User-Agent", "ORVIA-Vantix"}, {"Cookie", "PHPSESSID=abc123; curso=8"}}));
  EXPECT_EQ(get.headTimeout, Millis(120'000));
  EXPECT_EQ(get.bodyTimeout, Millis(120'000));
  // The head and the body have 120 seconds each; there is no further limit on their sum.
  EXPECT_FALSE(get.totalTimeout);

  ASSERT_EQ(progress.opened.size(), 1u);
  EXPECT_EQ(progress.opened[0]->text, "Descargando...");
  EXPECT_FALSE(progress.opened[0]->open);
  using P = std::pair<std::int64_t, std::optional<std::int64_t>>;
  // Each pair is the bytes received so far and the announced total: 9, then 9 + 6 = 15, then 15 +
  // 4 = 19.
  EXPECT_EQ(progress.opened[0]->progress, (std::vector<P>{{9, 19}, {15, 19}, {19, 19}}));
  EXPECT_FALSE(progressOpenDuringDialog);

  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "Guardar como");
  EXPECT_EQ(dialogs.calls[0].suggestedName, "Informe final.pdf");
  // Saving copies rather than moves: the temporary file stays, under its plain name and with no
  // working folder beside it.
  EXPECT_EQ(namesIn(folders.temp), std::vector<std::string>{"Informe final.pdf"});
  EXPECT_EQ(readFile(folders.temp / "Informe final.pdf"), "%PDF-1.4 cuerpo fin");
  EXPECT_EQ(namesIn(chosen), std::vector<std::string>{"mi copia.pdf"});
  EXPECT_EQ(readFile(chosen / "mi copia.pdf"), "%PDF-1.4 cuerpo fin");
  ASSERT_EQ(snacks.shown.size(), 1u);
  EXPECT_EQ(snacks.shown[0].text, "Guardado: mi copia.pdf");
  EXPECT_EQ(snacks.shown[0].color, SnackColor::Green);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(downloads->downloadsInProgress(), 0u);
}

TEST_F(DownloadsTest, ProgressShowsTheTotalOnlyWhenKnownAndKindNamesTheFile) {
  // Without a content-length there is no total to show. The answer says text/html but the caller's
  // kind says zip, and the kind decides the extension: the URL's exportar_notas.php becomes
  // exportar_notas.zip.
  http.answers[kGenerator] = {200, {{"content-type", "text/html"}}, {"ab", "cd"}, std::nullopt};
  download(kGenerator, "application/zip");
  ASSERT_EQ(progress.opened.size(), 1u);
  using P = std::pair<std::int64_t, std::optional<std::int64_t>>;
  EXPECT_EQ(progress.opened[0]->progress, (std::vector<P>{{2, std::nullopt}, {4, std::nullopt}}));
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].suggestedName, "exportar_notas.zip");
  EXPECT_TRUE(snacks.shown.empty()) << "cancelled: nothing shown";
}

TEST_F(DownloadsTest, AnEmptyBodyStillGivesAFile) {
  // With no chunk at all no write takes place, so the file must be created even when nothing
  // arrives. The check on the names proves that it exists, the one on its content that it is
  // empty.
  http.answers[kStored] = {200, {{"content-type", "application/pdf"}}, {}, std::nullopt};
  download(kStored, "descargable");
  EXPECT_EQ(namesIn(folders.temp), std::vector<std::string>{"guia.pdf"});
  EXPECT_EQ(readFile(folders.temp / "guia.pdf"), "");
}

TEST_F(DownloadsTest, ABadStatusIsReportedAndNothingIsOffered) {
  // The messages are cleared in each round, but the progress dialogs pile up, which is why three
  // opened ones are expected after the loop.
  for (int status : {404, 403, 500}) {
    http.answers[kStored] = {status, {{"content-type", "text/html"}}, {"<html>no</html>"}, std::nullopt};
    snacks.shown.clear();
    download(kStored, "descargable");
    ASSERT_EQ(snacks.shown.size(), 1u);
    EXPECT_EQ(snacks.shown[0].text, "❌ Error al descargar: Exception: HTTP " + std::to_string(status));
    EXPECT_EQ(snacks.shown[0].color, SnackColor::Red);
  }
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(progress.openCount(), 0u);
  EXPECT_EQ(progress.opened.size(), 3u);
  EXPECT_TRUE(namesIn(folders.temp).empty());
  EXPECT_TRUE(log.empty()) << "the failure path writes no debug line";
}

// Every failure before the save-file dialog ends with the red message and
// leaves no file at all.
TEST_F(DownloadsTest, TransferFailuresLeaveNoFileAndAreNeverOffered) {
  struct Case {
    const char* name;
    // Runs after the loop has put the defaults back, so it only has to state what differs in its
    // case.
    std::function<void(DownloadsTest&)> arrange;
    std::string url;
    // Empty when the exact wording is not pinned; the common prefix is still required.
    std::string message;
  };
  const std::string bad = "https://p.test/archivos/a b.pdf";
  const Case cases[] = {
      {"connection refused", [](DownloadsTest&) {}, "https://p.test/archivos/otro.pdf",
       "❌ Error al descargar: connection refused"},
      {"cut in the middle",
       [](DownloadsTest& t) {
         // Both chunks arrive in full before the failure, so having received every announced byte
         // does not save a transfer that ends in an error.
         t.http.answers[kStored] = pdf({"mitad ", "del cuerpo"});
         t.http.deliveries[kStored].failureAfterChunks = "Connection terminated unexpectedly";
       },
       kStored, "❌ Error al descargar: Connection terminated unexpectedly"},
      {"shorter than announced",
       [](DownloadsTest& t) {
         t.http.answers[kStored] = pdf({"0123456789"});
         // The header was already computed from ten bytes; swapping the chunks afterwards leaves 4
         // bytes against an announced 10.
         t.http.answers[kStored].chunks = {"0123"};
       },
       kStored, "❌ Error al descargar: la descarga se cortó: llegaron 4 de 10 bytes"},
      {"head time-out",
       [](DownloadsTest& t) {
         t.http.answers[kStored] = pdf({"x"});
         // Ten seconds past the 120 allowed for the head.
         t.http.deliveries[kStored].headDelay = Millis(130'000);
       },
       kStored, "❌ Error al descargar: tiempo de espera agotado (cabecera)"},
      {"body time-out",
       [](DownloadsTest& t) {
         t.http.answers[kStored] = pdf({"a", "b", "c"});
         // Each wait of 70 seconds is under the limit of 120, but three chunks need at least two
         // waits, 140 seconds. The limit therefore covers the whole body and does not start again
         // with each chunk.
         t.http.deliveries[kStored].chunkInterval = Millis(70'000);
       },
       kStored, "❌ Error al descargar: tiempo de espera agotado (cuerpo)"},
      {"no temporary folder", [](DownloadsTest& t) { t.folders.temp.clear(); }, kStored,
       "❌ Error al descargar: no temporary folder"},
      {"malformed escape in the header",
       [](DownloadsTest& t) {
         // %G0 is not a hexadecimal escape, so the name cannot be decoded; the download fails
         // instead of falling back to the name in the URL.
         t.http.answers[kGenerator] = pdf({"x"}, {{"content-disposition", "attachment; filename*=UTF-8''a%G0.pdf"}});
       },
       kGenerator, ""},
      {"no active tab", [](DownloadsTest& t) { t.activeTab.reset(); }, kStored,
       "❌ Error al descargar: Bad state: No element"},
      {"URL does not parse", [](DownloadsTest&) {}, bad, "❌ Error al descargar: URL no válida: " + bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything a case may have changed is restored before the next is arranged; otherwise a
    // delay or a missing tab would leak into the cases after it.
    http.answers.clear();
    http.deliveries.clear();
    http.answers[kStored] = pdf({"x"});
    snacks.shown.clear();
    folders.temp = temp;
    activeTab = true;
    c.arrange(*this);
    downloads->_descargarArchivo(c.url, "descargable");
    // Long enough for both limits one after the other, 120 + 120 = 240 seconds, so no case is
    // still pending when it is checked.
    executor.advance(Millis(300'000));
    ASSERT_EQ(snacks.shown.size(), 1u);
    if (!c.message.empty()) {
      EXPECT_EQ(snacks.shown[0].text, c.message);
    }
    EXPECT_TRUE(snacks.shown[0].text.starts_with("❌ Error al descargar: ")) << snacks.shown[0].text;
    EXPECT_EQ(snacks.shown[0].color, SnackColor::Red);
    // Looks at temp and not folders.temp, which one of the cases empties.
    EXPECT_TRUE(namesIn(temp).empty());
    EXPECT_EQ(progress.openCount(), 0u);
  }
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_EQ(reloads, 0);
}

TEST_F(DownloadsTest, SaveDialogOutcomes) {
  struct Case {
    const char* name;
    // Three outcomes in one value: an error when the dialog itself failed, an empty optional when
    // the user cancelled, and otherwise the chosen path. A path of blanks is treated as a
    // cancellation.
    Result<std::optional<std::filesystem::path>> answer;
    std::vector<std::string> snacks;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"cancelled", std::optional<std::filesystem::path>(), {}, {}},
      {"blank path", std::optional<std::filesystem::path>("  "), {}, {}},
      {"dialog fails",
       Error{"portal no disponible"},
       {"No se pudo guardar: portal no disponible"},
       {"Guardar como falló (portal no disponible) -> se deja en Temp"}},
  };
  http.answers[kStored] = pdf({"contenido"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    snacks.shown.clear();
    log.clear();
    reloads = 0;
    dialogs.answer = c.answer;
    download(kStored, "descargable");
    EXPECT_EQ(snackTexts(), c.snacks);
    for (const auto& s : snacks.shown) EXPECT_EQ(s.color, SnackColor::Red);
    EXPECT_EQ(log, c.log);
    // The tab is reloaded once however the dialog ends, even when it was cancelled.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(readFile(folders.temp / "guia.pdf"), "contenido") << "the temporary copy stays";
    EXPECT_TRUE(namesIn(chosen).empty());
  }
}

TEST_F(DownloadsTest, AFailedWriteToTheChosenPlaceLeavesNoHalfFile) {
  http.answers[kStored] = pdf({"contenido nuevo"});
  // An earlier file with the same name, which the failed saves below must leave untouched. The
  // unnamed stream closes at the end of the statement, so the text is on disk before the download
  // starts.
  std::ofstream(chosen / "guia.pdf") << "anterior";
  const std::filesystem::path targets[] = {
      chosen / "falta" / "guia.pdf",  // folder does not exist
      chosen,                         // a folder in the way
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target.string());
    snacks.shown.clear();
    log.clear();
    dialogs.answer = std::optional<std::filesystem::path>(target);
    download(kStored, "descargable");
    ASSERT_EQ(snacks.shown.size(), 1u);
    EXPECT_TRUE(snacks.shown[0].text.starts_with("No se pudo guardar: ")) << snacks.shown[0].text;
    EXPECT_EQ(snacks.shown[0].color, SnackColor::Red);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("Guardar como falló (") && log[0].ends_with(") -> se deja en Temp")) << log[0];
  }
  // The exact list also rules out a partial file left beside the old one by a failed save.
  EXPECT_EQ(namesIn(chosen), std::vector<std::string>{"guia.pdf"});
  EXPECT_EQ(readFile(chosen / "guia.pdf"), "anterior");
  EXPECT_EQ(reloads, 2);

  // The same place as the old file, now as a valid target: the new content replaces the old and no
  // other file appears.
  dialogs.answer = std::optional<std::filesystem::path>(chosen / "guia.pdf");  // overwrite confirmed
  snacks.shown.clear();
  download(kStored, "descargable");
  EXPECT_EQ(snackTexts(), std::vector<std::string>{"Guardado: guia.pdf"});
  EXPECT_EQ(readFile(chosen / "guia.pdf"), "contenido nuevo");
  EXPECT_EQ(namesIn(chosen), std::vector<std::string>{"guia.pdf"});
}

TEST_F(DownloadsTest, WithoutASaveDialogServiceTheCopyStaysInTemp) {
  services.fileDialogs = nullptr;
  // Built anew once the pointer is null, since SetUp made the first one with a dialog service.
  downloads = std::make_unique<Downloads>(executor, services, hooks());
  http.answers[kStored] = pdf({"x"});
  download(kStored, "descargable");
  EXPECT_EQ(snackTexts(), std::vector<std::string>{"No se pudo guardar: no hay diálogo para guardar archivos"});
  EXPECT_EQ(namesIn(folders.temp), std::vector<std::string>{"guia.pdf"});
  EXPECT_EQ(reloads, 1);
}

TEST_F(DownloadsTest, AScreenThatGoesAwayKeepsTheCopyAndShowsNothing) {
  http.answers[kStored] = pdf({"x"});
  http.deliveries[kStored].headDelay = Millis(1'000);
  downloads->_descargarArchivo(kStored, "descargable");
  // The executor has not run yet: the progress dialog opens within the call itself, before the
  // answer arrives.
  EXPECT_EQ(progress.openCount(), 1u);
  // The screen goes while the head is still awaited. The transfer carries on and leaves its file
  // under the final name, but from here on nothing may be shown; only the progress dialog already
  // open has to be closed.
  attached = false;
  executor.advance(Millis(1'000));
  EXPECT_EQ(namesIn(folders.temp), std::vector<std::string>{"guia.pdf"});
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_TRUE(snacks.shown.empty());
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(progress.openCount(), 0u);

  // Detached from the start: no dialog at all, and failures stay silent.
  download("https://p.test/archivos/falta.pdf", "descargable");
  EXPECT_EQ(progress.opened.size(), 1u);
  EXPECT_TRUE(snacks.shown.empty());
}

TEST_F(DownloadsTest, DownloadsRunSideBySideEachWithItsOwnDialog) {
  const std::string second = "https://p.test/archivos/otra.pdf";
  http.answers[kStored] = pdf({"uno"});
  http.answers[second] = pdf({"dos"});
  // The first download started is the slower one, so they finish in the opposite order; closing
  // the oldest dialog instead of one's own would be noticed.
  http.deliveries[kStored].headDelay = Millis(2'000);
  http.deliveries[second].headDelay = Millis(1'000);
  dialogs.answer = Error{"x"};
  downloads->_descargarArchivo(kStored, "descargable");
  downloads->_descargarArchivo(second, "descargable");
  EXPECT_EQ(progress.openCount(), 2u);
  executor.advance(Millis(1'000));
  EXPECT_EQ(progress.openCount(), 1u);
  EXPECT_FALSE(progress.opened[1]->open) << "the second closes its own";
  executor.advance(Millis(1'000));
  EXPECT_EQ(progress.openCount(), 0u);
  EXPECT_EQ(namesIn(folders.temp), (std::vector<std::string>{"guia.pdf", "otra.pdf"}));
}

TEST_F(DownloadsTest, TwoFilesOfTheSameNameEachSaveTheirOwnBytes) {
  const std::string second = "https://p.test/reportes/exportar_notas.php?curso=9";
  const Headers sameName{{"content-disposition", "attachment; filename=exportar_notas.pdf"}};
  http.answers[kGenerator] = pdf({"UNO"}, sameName);
  http.answers[second] = pdf({"DOS"}, sameName);
  // Dialogs stay open until the test resolves them, which lets the second transfer end while the
  // first user choice is pending.
  dialogs.holdOpen = true;

  download(kGenerator, "application/pdf");
  ASSERT_EQ(dialogs.open.size(), 1u);
  download(second, "application/pdf");  // finishes while the first dialog is open
  ASSERT_EQ(dialogs.open.size(), 2u);
  EXPECT_EQ(dialogs.calls[0].suggestedName, "exportar_notas.pdf");
  EXPECT_EQ(dialogs.calls[1].suggestedName, "exportar_notas.pdf") << "the user sees the same name";

  // Were the two copies kept at one shared path, "DOS" would already have replaced "UNO" by the
  // time this first choice is made.
  dialogs.open[0].resolve(std::optional<std::filesystem::path>(chosen / "curso8.pdf"));
  executor.runUntilIdle();
  dialogs.open[1].resolve(std::optional<std::filesystem::path>(chosen / "curso9.pdf"));
  executor.runUntilIdle();

  EXPECT_EQ(readFile(chosen / "curso8.pdf"), "UNO") << "the first dialog saved the second's grades";
  EXPECT_EQ(readFile(chosen / "curso9.pdf"), "DOS");
  EXPECT_EQ(snackTexts(), (std::vector<std::string>{"Guardado: curso8.pdf", "Guardado: curso9.pdf"}));
  // When an offer ends, its file moves out of its own folder to the plain name in the temporary
  // folder, replacing one already there: first "UNO", then "DOS".
  EXPECT_EQ(namesIn(folders.temp), std::vector<std::string>{"exportar_notas.pdf"}) << "one copy left, no own folder";
  EXPECT_EQ(readFile(folders.temp / "exportar_notas.pdf"), "DOS") << "the last offer to end leaves its copy";
}

TEST_F(DownloadsTest, TwoEngineFilesOfTheSameNameEachSaveTheirOwnBytes) {
  dialogs.holdOpen = true;
  // Only hands out a path; whoever asked must write the file there before offering it.
  auto first = downloads->temporaryPathFor("grafico", "image/png");
  ASSERT_TRUE(first) << first.error();
  // Plays the engine's part. The unnamed stream is closed by the end of the statement, so the
  // bytes are complete when the file is offered.
  std::ofstream(first.value()) << "UNO";
  downloads->ofrecerArchivo(first.value());
  executor.runUntilIdle();
  ASSERT_EQ(dialogs.open.size(), 1u);

  auto second = downloads->temporaryPathFor("grafico", "image/png");
  ASSERT_TRUE(second) << second.error();
  // The file name is the same in both; the paths differ by the folder made for each request.
  EXPECT_NE(second.value(), first.value());
  std::ofstream(second.value()) << "DOS";
  downloads->ofrecerArchivo(second.value());
  executor.runUntilIdle();
  ASSERT_EQ(dialogs.open.size(), 2u);
  EXPECT_EQ(dialogs.calls[1].suggestedName, "grafico.png");

  dialogs.open[0].resolve(std::optional<std::filesystem::path>(chosen / "primero.png"));
  dialogs.open[1].resolve(std::optional<std::filesystem::path>(chosen / "segundo.png"));
  executor.runUntilIdle();
  EXPECT_EQ(readFile(chosen / "primero.png"), "UNO");
  EXPECT_EQ(readFile(chosen / "segundo.png"), "DOS");
  EXPECT_EQ(namesIn(folders.temp), std::vector<std::string>{"grafico.png"});

  // A file the engine could not finish leaves nothing behind.
  auto failed = downloads->temporaryPathFor("roto", "application/pdf");
  ASSERT_TRUE(failed);
  std::ofstream(failed.value()) << "a medias";
  // Takes the folder along with the unfinished file: the list below would show it if it remained.
  downloads->discardTemporaryPath(failed.value());
  EXPECT_EQ(namesIn(folders.temp), std::vector<std::string>{"grafico.png"});
}

TEST_F(DownloadsTest, DroppingTheDownloadsMidTransferRemovesThePartialCopy) {
  http.answers[kStored] = pdf({"primera parte ", "segunda parte"});
  // The clock is not moved before the drop, so the transfer stays suspended with its partial file
  // on disk.
  http.deliveries[kStored].chunkInterval = Millis(1'000);
  downloads->_descargarArchivo(kStored, "descargable");
  executor.runUntilIdle();
  EXPECT_EQ(namesIn(folders.temp).size(), 1u) << "the partial copy while receiving";
  EXPECT_NE(namesIn(folders.temp)[0], "guia.pdf") << "never under the name the user sees";
  // Destroys the suspended transfer, which must remove its partial file and close its progress
  // dialog on the way out.
  downloads.reset();
  EXPECT_TRUE(namesIn(folders.temp).empty());
  EXPECT_EQ(progress.openCount(), 0u);
  // Timers set for the dropped transfer may still be due; letting them pass shows that none
  // resumes a coroutine that no longer exists.
  executor.advance(Millis(5'000));
}

TEST_F(DownloadsTest, AFileTheEngineFetchedIsOfferedTheSameWay) {
  // The content type is matched without regard to case: image/PNG still gives .png.
  auto path = downloads->temporaryPathFor("grafico", "image/PNG");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path.value().filename(), "grafico.png");
  EXPECT_EQ(path.value().parent_path().parent_path(), folders.temp) << "in a folder of its own";
  // A name made only of dots is no usable file name, so the default takes its place, with .pdf
  // when the type is empty.
  EXPECT_EQ(downloads->temporaryPathFor("..", "").value().filename(), "descarga.pdf");
  // Each separator becomes an underscore, which leaves a single path component: the proposed name
  // cannot lead out of its folder.
  EXPECT_EQ(downloads->temporaryPathFor("../../x.pdf", "").value().filename(), ".._.._x.pdf");

  std::ofstream(path.value()) << "png";
  dialogs.answer = std::optional<std::filesystem::path>(chosen / "grafico.png");
  downloads->ofrecerArchivo(path.value());
  executor.runUntilIdle();
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "Guardar como");
  EXPECT_EQ(dialogs.calls[0].suggestedName, "grafico.png");
  EXPECT_EQ(snackTexts(), std::vector<std::string>{"Guardado: grafico.png"});
  EXPECT_EQ(readFile(chosen / "grafico.png"), "png");
  EXPECT_EQ(reloads, 1);

  // For a file the engine could not fetch: there is no path to offer, only the same red message a
  // failed transfer gives.
  downloads->reportDownloadError("blob no disponible");
  EXPECT_EQ(snacks.shown.back().text, "❌ Error al descargar: blob no disponible");
  EXPECT_EQ(snacks.shown.back().color, SnackColor::Red);
}

}  // namespace
}  // namespace orvia::downloads_test
