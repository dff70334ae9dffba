/*
 * These tests cover how an action ends: the message for each failure, the save dialog with its
 * fallbacks, and the origin given to the share sheet. The failures form a table, and each row
 * starts from a restored fixture, applies its own disturbance and runs one action. The save tests
 * instead walk through a sequence in which fake settings such as the share failure carry over from
 * one step to the next. Files on disk are checked along with the messages, since a fallback may
 * leave a copy even when the action fails.
 */
#include "app/page_requests/page_file_actions_test.h"

namespace orvia::page_file_actions_test {
namespace {

TEST_F(PageFileActionsTest, EachFailureHasItsMessage) {
  http.answers["https://app.orviaaula.com/pdf"] = answer(kPdf);
  http.answers["https://app.orviaaula.com/txt"] = answer("hola", "text/plain");
  http.answers["https://app.orviaaula.com/prohibido"] = {403, {{"content-type", "text/html"}}, {"<p>no"}, {}};
  http.answers["https://app.orviaaula.com/lento"] = answer(kPdf);
  // 31 seconds is past the 30-second limit for the response head, while the 29 seconds of the next
  // URL stay within it.
  http.deliveries["https://app.orviaaula.com/lento"] = {std::nullopt, Millis(31'000), std::nullopt};
  http.answers["https://app.orviaaula.com/casi"] = answer(kPdf);
  http.deliveries["https://app.orviaaula.com/casi"] = {std::nullopt, Millis(29'000), std::nullopt};
  http.answers["https://app.orviaaula.com/cd"] =
      answer(kPdf, "application/pdf", {{"content-disposition", "attachment; filename*=UTF-8''a%ZZ.pdf"}});
  struct Case {
    PageFileAction action;
    const char* url;
    std::function<void(PageFileActionsTest&)> setUp;
    std::optional<std::string> message;  // none: no message at all
    // False means the action must stop before any request is sent. The malformed header case keeps
    // true, because its error can only appear once the server has answered.
    bool fetches = true;
  };
  using A = PageFileAction;
  // The start of a message follows the stage and the action asked for. A text sent to print ends
  // at the share sheet, yet its failure still says "No se pudo imprimir". Failing to get the file
  // says "No se pudo descargar" whichever action asked, but a missing temporary folder is reported
  // under the action's own words.
  const Case cases[] = {
      {A::Imprimir, "   ", nullptr, std::nullopt, false},
      {A::Descargar, "https://p.test/a%zz.pdf", nullptr, "No se pudo descargar: URL no válida: https://p.test/a%zz.pdf",
       false},
      {A::Descargar, "https://p.test/a\tb.pdf", nullptr, "No se pudo descargar: URL no válida: https://p.test/a\tb.pdf",
       false},
      {A::Imprimir, "data:application/pdf;base64,JVBERi0=", nullptr, "URL de archivo inválida", false},
      {A::Compartir, "blob:https://app.orviaaula.com/5c1d", nullptr, "URL de archivo inválida", false},
      {A::Descargar, "file:///etc/passwd", nullptr, "URL de archivo inválida", false},
      {A::Imprimir, "/archivos/1", [](auto& t) { t.activeView = nullptr; }, "URL de archivo inválida", false},
      {A::Imprimir, "https://app.orviaaula.com/pdf", [](auto& t) { t.hasActiveTab = false; },
       "No se pudo descargar: Bad state: No element", false},
      {A::Compartir, "/prohibido", nullptr, "No se pudo obtener el archivo (403)"},
      {A::Descargar, "https://caido.example/x.pdf", nullptr, "No se pudo descargar: connection refused"},
      {A::Imprimir, "/lento", nullptr, "No se pudo descargar: tiempo de espera agotado (cabecera)"},
      {A::Imprimir, "/casi", nullptr, std::nullopt},
      {A::Descargar, "/cd", nullptr,
       "No se pudo descargar: nombre de archivo mal codificado en Content-Disposition: secuencia de escape no "
       "válida en \"a%ZZ.pdf\""},
      {A::Imprimir, "/txt", [](auto& t) { t.share.failure = "no hay aplicaciones"; },
       "No se pudo imprimir: no hay aplicaciones"},
      {A::Compartir, "/txt", [](auto& t) { t.share.failure = "no hay aplicaciones"; },
       "No se pudo compartir: no hay aplicaciones"},
      {A::Imprimir, "/pdf", [](auto& t) { t.printer.failure = "sin impresoras"; },
       "No se pudo imprimir: sin impresoras"},
      {A::Imprimir, "/pdf", [](auto& t) { t.folders.temp.clear(); }, "No se pudo imprimir: no temporary folder"},
      {A::Compartir, "/pdf", [](auto& t) { t.folders.temp.clear(); }, "No se pudo compartir: no temporary folder"},
      {A::Descargar, "/pdf", [](auto& t) { t.folders.temp.clear(); }, "No se pudo descargar: no temporary folder"},
      {A::Imprimir, "/pdf",
       [](auto& t) {
         // Service pointers are copied when the actions are built, so this row rebuilds them. The
         // other rows change fakes or fixture members that are read through pointers or hooks, and
         // need no rebuild.
         t.services.share = nullptr;
         t.services.printer = nullptr;
         t.make();
       },
       "No se pudo imprimir: no hay hoja para compartir en este sistema"},
      {A::Compartir, "/prohibido", [](auto& t) { t.attached = false; }, std::nullopt},
  };
  for (const auto& c : cases) {
    snacks.shown.clear();
    http.requests.clear();
    // Whatever a row may have changed is put back here, before make() copies the service pointers
    // and before the next row's own change; otherwise one row's failure would leak into the next.
    share.failure.reset();
    printer.failure.reset();
    activeView = view;
    hasActiveTab = true;
    attached = true;
    folders.temp = temp;
    services.share = &share;
    services.printer = &printer;
    make();
    if (c.setUp) c.setUp(*this);
    run(c.action, c.url);
    // Compares both ways: a refused URL must send nothing, and the other rows must have reached
    // the network.
    EXPECT_EQ(http.requests.empty(), !c.fetches) << c.url;
    if (c.message) {
      // This has to stop the test, as the next lines index the first message.
      ASSERT_EQ(snacks.shown.size(), 1u) << c.url << ": " << ::testing::PrintToString(snackTexts());
      EXPECT_EQ(snacks.shown[0].text, *c.message) << c.url;
      EXPECT_EQ(snacks.shown[0].color, SnackColor::Red);
    } else {
      EXPECT_TRUE(snacks.shown.empty()) << c.url << ": " << ::testing::PrintToString(snackTexts());
    }
  }
  // Prints and shares leave visible copies behind, so the folder cannot be expected to be empty;
  // only names with the hidden prefix count as leftovers.
  for (const auto& name : namesIn(temp))
    EXPECT_FALSE(name.starts_with(".orvia-")) << "a hidden part was left: " << name;
}

TEST_F(PageFileActionsTest, SavingOffersTheDialogAndFallsBackToDocumentsAndTheShareSheet) {
  http.answers["https://app.orviaaula.com/boletin.php"] = answer(kPdf);

  // Saved where the user chose; the message names the proposed file.
  dialogs.answer = std::optional(chosen / "otro nombre.pdf");
  run(PageFileAction::Descargar, "/boletin.php", "Boletín 3");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "Guardar como");
  EXPECT_EQ(dialogs.calls[0].suggestedName, "Boletín 3.pdf");
  EXPECT_EQ(readFile(chosen / "otro nombre.pdf"), kPdf);
  ASSERT_EQ(snacks.shown.size(), 1u);
  EXPECT_EQ(snacks.shown[0].text, "Guardado: Boletín 3.pdf");
  EXPECT_EQ(snacks.shown[0].color, SnackColor::Green);
  // Unlike a print or a share, a save keeps no plain copy in the temporary folder.
  EXPECT_TRUE(namesIn(temp).empty()) << "a save leaves no working copy behind";

  // Cancelled: nothing shown, nothing left.
  snacks.shown.clear();
  // A dialog can report a cancel as no path or as a path of blanks only; both must end quietly
  // without trying to write.
  for (auto cancel : {Result<std::optional<std::filesystem::path>>(std::optional<std::filesystem::path>()),
                      Result<std::optional<std::filesystem::path>>(std::optional<std::filesystem::path>("  "))}) {
    dialogs.answer = cancel;
    run(PageFileAction::Descargar, "/boletin.php");
  }
  EXPECT_TRUE(snacks.shown.empty());
  EXPECT_TRUE(namesIn(temp).empty());

  // The dialog fails: the copy goes to Documents and the share sheet opens.
  folders.documents = docs;
  dialogs.answer = Error{"portal caído"};
  run(PageFileAction::Descargar, "/boletin.php");
  EXPECT_NE(std::find(log.begin(), log.end(), "Guardar como falló (portal caído) -> respaldo"), log.end());
  EXPECT_EQ(readFile(docs / "boletin.php"), kPdf);
  ASSERT_EQ(share.shared.size(), 1u);
  // The share sheet gets the file in Documents itself and not a temporary copy, so the path stays
  // valid after the action.
  EXPECT_EQ(share.shared[0].files, std::vector<std::filesystem::path>{docs / "boletin.php"});
  EXPECT_TRUE(snacks.shown.empty()) << "a fallback that works says nothing";

  // The write to the chosen place fails, and so does the fallback.
  dialogs.answer = std::optional(chosen / "no-existe" / "x.pdf");
  share.failure = "no hay aplicaciones";
  run(PageFileAction::Descargar, "/boletin.php", "final");
  ASSERT_EQ(snacks.shown.size(), 1u);
  EXPECT_EQ(snacks.shown[0].text, "No se pudo descargar: no hay aplicaciones");
  EXPECT_EQ(readFile(docs / "final.pdf"), kPdf) << "the fallback's copy stays";

  snacks.shown.clear();
  folders.documents.clear();
  dialogs.answer = Error{"portal caído"};
  run(PageFileAction::Descargar, "/boletin.php");
  ASSERT_EQ(snacks.shown.size(), 1u);
  // The share failure set above is still active, yet the message names the folder: the copy to
  // Documents comes first, and without it the share sheet is not tried.
  EXPECT_EQ(snacks.shown[0].text, "No se pudo descargar: no documents folder");
  EXPECT_TRUE(namesIn(temp).empty());
}

TEST_F(PageFileActionsTest, TheDocumentsFallbackNeverReplacesTheUsersFile) {
  http.answers["https://app.orviaaula.com/tesis.docx"] = answer("nueva", "application/octet-stream");
  folders.documents = docs;
  // The temporary stream closes at the end of this statement, so the user's file is complete on
  // disk before the first save.
  std::ofstream(docs / "tesis.docx") << "la mía";
  dialogs.answer = Error{"portal caído"};
  run(PageFileAction::Descargar, "/tesis.docx");
  run(PageFileAction::Descargar, "/tesis.docx");
  EXPECT_EQ(readFile(docs / "tesis.docx"), "la mía");
  // The number goes before the extension and counts up past names already taken: the first save
  // finds "tesis.docx" and uses (1), the second finds both and uses (2).
  EXPECT_EQ(readFile(docs / "tesis (1).docx"), "nueva");
  EXPECT_EQ(readFile(docs / "tesis (2).docx"), "nueva");
  // The exact list also shows that no partial file stays in Documents.
  EXPECT_EQ(namesIn(docs), (std::vector<std::string>{"tesis (1).docx", "tesis (2).docx", "tesis.docx"}));
  ASSERT_EQ(share.shared.size(), 2u);
  // The shared path must be the numbered one, or the user would be sharing their older file.
  EXPECT_EQ(share.shared[0].files, std::vector<std::filesystem::path>{docs / "tesis (1).docx"});
  EXPECT_EQ(share.shared[1].files, std::vector<std::filesystem::path>{docs / "tesis (2).docx"});
  EXPECT_TRUE(snacks.shown.empty()) << ::testing::PrintToString(snackTexts());
}

TEST_F(PageFileActionsTest, TheShareOriginIsTheScreensBoxOnceItHasASize) {
  EXPECT_EQ(actions->_shareOrigin()->width, 1280);
  // One zero side is enough to give no origin, even with a height of 700. The hook reads box at
  // each call, so no rebuild is needed.
  box = ShareOrigin{0, 0, 0, 700};
  EXPECT_FALSE(actions->_shareOrigin());
  box.reset();
  EXPECT_FALSE(actions->_shareOrigin());
}

}  // namespace
}  // namespace orvia::page_file_actions_test
