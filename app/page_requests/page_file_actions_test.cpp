/*
 * These tests check the naming and printability helpers directly, then drive whole actions through
 * the fixture. Scripted HTTP answers, keyed by absolute URL, go in before an action starts. The
 * results are read back from the fake printer, share sheet and message bar, and from the files
 * left on disk. Time is virtual, so nothing finishes until the executor is advanced. A test that
 * changes the limits or swaps a service pointer has to call make() again, because the action
 * object keeps its own copy of both.
 */
#include "app/page_requests/page_file_actions_test.h"

namespace orvia::page_file_actions_test {
namespace {

TEST(PageFileNaming, WishedNameThenServersThenTheUrls) {
  struct Case {
    std::optional<std::string> wished;
    Headers headers;
    const char* url;
    std::optional<std::string> name;  // none: an error
  };
  // The steps run in order: pick a source, add ".pdf" if there is no dot, then sanitise. The
  // segment "a%3Fb%23c" decodes to "a?b#c", gains ".pdf" and ends as "a_b_c.pdf". "generar.php"
  // already has a dot and keeps its ending, while a URL ending in "/" has no last segment and
  // falls through to "documento".
  const Case cases[] = {
      {std::nullopt, {}, "https://p.test/archivos/123", "123.pdf"},
      {"Boletín 3", {}, "https://p.test/archivos/123", "Boletín 3.pdf"},
      {"  Boletín 3 ", {}, "https://p.test/x", "Boletín 3.pdf"},
      {"a/b.docx", {}, "https://p.test/x", "a_b.docx"},
      {"..", {}, "https://p.test/x", ".."},  // refused later, where it would name a file
      {std::nullopt,
       {{"content-disposition", "attachment; filename=\"notas 8A.xlsx\""}},
       "https://p.test/g.php",
       "notas 8A.xlsx"},
      {"Mío", {{"content-disposition", "attachment; filename=servidor.pdf"}}, "https://p.test/x", "Mío.pdf"},
      {std::nullopt, {}, "https://p.test/reportes/generar.php", "generar.php"},
      {std::nullopt, {}, "https://p.test/carpeta/", "documento.pdf"},
      {std::nullopt, {}, "https://p.test", "documento.pdf"},
      {std::nullopt, {}, "https://p.test/Informe%20final", "Informe final.pdf"},
      {std::nullopt, {}, "https://p.test/a%3Fb%23c", "a_b_c.pdf"},
      {std::nullopt,
       {{"content-disposition", "attachment; filename*=UTF-8''mal%ZZ.pdf"}},
       "https://p.test/x",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto name = nombreDeArchivoPedido(c.wished, c.headers, c.url);
    // An error is turned into an empty optional so that it can be compared with a case that
    // expects none; the error's text is not checked here.
    EXPECT_EQ(name ? std::optional(name.value()) : std::nullopt, c.name) << c.url << " " << c.wished.value_or("-");
  }
}

TEST(PageFileNaming, PrintableKindsByTheFilesFirstBytes) {
  // Entries with zero bytes need the s suffix: a plain literal converted to a string would stop at
  // the first zero and test a shorter input. The "%PD" case shows that an incomplete signature
  // does not count.
  const std::pair<std::string, std::optional<PrintableKind>> cases[] = {
      {"%PDF-1.7\n", PrintableKind::Pdf},
      {"\x89PNG\r\n\x1a\n\0\0"s, PrintableKind::Image},
      {"\xff\xd8\xff\xe0"s, PrintableKind::Image},
      {"GIF89a", PrintableKind::Image},
      {"II*\0"s, PrintableKind::Image},
      {"<!doctype html>", std::nullopt},
      {"PK\x03\x04"s, std::nullopt},  // a .docx
      {"", std::nullopt},
      {"%PD", std::nullopt},
      // A text that only starts like a bitmap is shared, not printed.
      {"BM hola, adjunto las notas", std::nullopt},
      {"BM"s + std::string("\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 16) +
           std::string("\x02\0\0\0\x02\0\0\0\x01\0\x18\0", 12),
       PrintableKind::Image},
      {"RIFF\x1e\0\0\0WEBPVP8X"s, std::nullopt},  // no loader for it on this desktop
  };
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(printableKind(bytes), kind) << ::testing::PrintToString(bytes);
}

TEST_F(PageFileActionsTest, ARelativeFileIsFetchedFromTheActivePageWithItsCookies) {
  // The PDF is served with a generic content type, so the print dialog can only be chosen from the
  // body's first bytes.
  http.answers["https://app.orviaaula.com/archivos/123"] = answer(kPdf, "application/octet-stream");
  http.answers["https://cdn.orviaaula.com/x/informe"] = answer("texto\n", "text/plain");
  run(PageFileAction::Imprimir, "/archivos/123");
  // A URL starting with "//" takes only the scheme from the active page, while "/archivos/123"
  // above takes scheme and host and drops the page's own path and query.
  run(PageFileAction::Compartir, "//cdn.orviaaula.com/x/informe");
  ASSERT_EQ(http.requests.size(), 2u);
  const HttpRequest& request = http.requests[0];
  EXPECT_EQ(request.method, HttpRequest::Method::Get);
  EXPECT_EQ(request.headers.at("User-Agent"), "ORVIA-Vantix");
  EXPECT_EQ(request.headers.at("Cookie"), "ORVIASESSID=s3cr3t; curso=8");
  EXPECT_EQ(request.headTimeout, Millis(30'000));
  EXPECT_FALSE(request.bodyTimeout) << "the body is read to its end without a limit";
  // Cookies are looked up for the resolved URL of each request, not for the page, which is why the
  // second lookup names the other host.
  EXPECT_EQ(cookies.asked, (std::vector<std::string>{"https://app.orviaaula.com/archivos/123",
                                                     "https://cdn.orviaaula.com/x/informe"}));
  ASSERT_EQ(printer.printed.size(), 1u) << "a PDF goes to the print dialog, whatever the server called it";
  EXPECT_EQ(printer.printed[0].file.filename(), "123.pdf");
  // The printed path is the temporary folder, then a folder for this print, then the file, hence
  // two steps up.
  EXPECT_EQ(printer.printed[0].file.parent_path().parent_path(), temp) << "in a folder of its own";
  EXPECT_EQ(printer.printed[0].title, "123.pdf");
  EXPECT_EQ(printer.printed[0].kind, PrintableKind::Pdf);
  // Besides the copy handed over, one stays directly in the temporary folder under the plain name.
  EXPECT_EQ(readFile(temp / "123.pdf"), kPdf);
  ASSERT_EQ(share.shared.size(), 1u);
  ASSERT_EQ(share.shared[0].files.size(), 1u);
  const std::filesystem::path handed = share.shared[0].files[0];
  // The name gains ".pdf" because it has no dot, although the body is plain text: the ending
  // follows the name and not the content.
  EXPECT_EQ(handed.filename(), "informe.pdf");
  EXPECT_EQ(share.shared[0].subject, "informe.pdf");
  EXPECT_EQ(share.shared[0].bytes, "texto\n");
  ASSERT_TRUE(share.shared[0].origin);
  EXPECT_EQ(share.shared[0].origin->height, 752);
  EXPECT_TRUE(snacks.shown.empty()) << "a print or share that works says nothing";
  // The folder made for the print is absent from this list, so it is gone by the time the action
  // ends, while the shared one remains.
  EXPECT_EQ(namesIn(temp),
            (std::vector<std::string>{handed.parent_path().filename().string(), "123.pdf", "informe.pdf"}))
      << "no hidden part is left; the shared file's folder stays for the program it went to";
  EXPECT_EQ(namesIn(handed.parent_path()), std::vector<std::string>{"informe.pdf"});
  EXPECT_EQ(readFile(temp / "informe.pdf"), "texto\n");
}

TEST_F(PageFileActionsTest, TwoSharedFilesOfTheSameNameKeepTheirOwnBytes) {
  // Both answers carry the same server name and the URLs differ only in their query, so only a
  // separate folder can keep the two files apart.
  const Headers sameName{{"content-disposition", "attachment; filename=exportar_notas.pdf"}};
  http.answers["https://app.orviaaula.com/notas?curso=8"] = answer("UNO", "application/pdf", sameName);
  http.answers["https://app.orviaaula.com/notas?curso=9"] = answer("DOS", "application/pdf", sameName);
  run(PageFileAction::Compartir, "/notas?curso=8");
  run(PageFileAction::Compartir, "/notas?curso=9");
  ASSERT_EQ(share.shared.size(), 2u);
  EXPECT_EQ(share.shared[0].subject, "exportar_notas.pdf");
  EXPECT_EQ(share.shared[1].subject, "exportar_notas.pdf");
  // The program the first went to may open it only now.
  EXPECT_EQ(readFile(share.shared[0].files.at(0)), "UNO");
  EXPECT_EQ(readFile(share.shared[1].files.at(0)), "DOS");
  // The plain copy in the temporary folder is overwritten by the later fetch, so a share that
  // pointed there would have handed "DOS" to the first program.
  EXPECT_EQ(readFile(temp / "exportar_notas.pdf"), "DOS");
}

TEST_F(PageFileActionsTest, AFileOverTheSizeLimitIsRefusedWithAClearMessageAndLeavesNothing) {
  limits.maxBytes = 1 << 20;
  // The limits are copied when the actions are built, so the new value counts only after this
  // call.
  make();
  // Each piece is 614,400 bytes against a limit of 1,048,576. The first fits, and the second
  // brings the total to 1,228,805 with the five-byte prefix, so the refusal happens midway through
  // the body.
  const std::string part(600 * 1024, 'x');
  struct Case {
    const char* path;
    FakeHttpClient::Scripted answer;
  };
  // The first answer announces 4,294,967,296 bytes but carries five, so only its header can cause
  // the refusal.
  const Case cases[] = {
      // Announced: refused before a byte is written.
      {"/grande", {200, {{"content-type", "application/pdf"}, {"content-length", "4294967296"}}, {"%PDF-"}, {}}},
      // Not announced: refused when the bytes pass the limit.
      {"/sin-fin", {200, {{"content-type", "application/pdf"}}, {"%PDF-" + part, part, part}, {}}},
  };
  for (const auto& c : cases) {
    snacks.shown.clear();
    http.answers[std::string("https://app.orviaaula.com") + c.path] = c.answer;
    run(PageFileAction::Compartir, c.path);
    EXPECT_TRUE(share.shared.empty()) << c.path;
    EXPECT_EQ(snackTexts(), std::vector<std::string>{"No se pudo descargar: el archivo pasa del límite de 1 MB"})
        << c.path;
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "no part of it is left: " << c.path;
  }
  ASSERT_FALSE(http.requests.empty());
  EXPECT_EQ(http.requests.back().idleTimeout, Millis(60'000)) << "a body that stops sending ends the fetch";
}

TEST_F(PageFileActionsTest, OneFileActionAtATimePerTab) {
  http.answers["https://app.orviaaula.com/lento.pdf"] = answer(kPdf);
  http.deliveries["https://app.orviaaula.com/lento.pdf"] = {std::nullopt, Millis(5'000), std::nullopt};
  // Only the addresses of these two variables matter: they stand for two calling tabs.
  int tabA = 0;
  int tabB = 0;
  // start() is called directly because run() would advance the clock and finish the first action
  // before the second is asked for.
  actions->start(PageFileAction::Compartir, "/lento.pdf", std::nullopt, &tabA);
  actions->start(PageFileAction::Imprimir, "/lento.pdf", std::nullopt, &tabA);
  // The refusal is shown at once, before the clock moves.
  EXPECT_EQ(snackTexts(), std::vector<std::string>{kArchivoEnCurso}) << "the second of the same tab is refused";
  actions->start(PageFileAction::Compartir, "/lento.pdf", std::nullopt, &tabB);
  EXPECT_EQ(actions->actionsInProgress(), 2u) << "another tab's goes ahead";
  executor.advance(Millis(10'000));
  EXPECT_EQ(share.shared.size(), 2u);
  // Once done, the tab may ask again.
  actions->start(PageFileAction::Compartir, "/lento.pdf", std::nullopt, &tabA);
  executor.advance(Millis(10'000));
  EXPECT_EQ(share.shared.size(), 3u);
  // Still only the first refusal's message: a finished action frees its tab, so the later request
  // was accepted.
  EXPECT_EQ(snackTexts().size(), 1u);
}

TEST_F(PageFileActionsTest, AFileSentToAnotherHostGetsNoneOfThePlatformsCookies) {
  // This ties the cookie to one host. It takes the place of the fixture's plain list, which is why
  // curso=8 is missing from the header expected below.
  cookies.jar = {{"app.orviaaula.com", {"ORVIASESSID", "s3cr3t"}, true}};
  http.answers["https://app.orviaaula.com/archivos/9"] = {302, {{"location", "https://otro.test/9.pdf"}}, {}, {}};
  http.answers["https://otro.test/9.pdf"] = answer(kPdf);
  run(PageFileAction::Compartir, "/archivos/9");
  // Each hop of the redirect is a request of its own, which lets the cookies be chosen again for
  // the new host.
  ASSERT_EQ(http.requests.size(), 2u);
  EXPECT_EQ(http.requests[0].headers.at("Cookie"), "ORVIASESSID=s3cr3t");
  EXPECT_EQ(http.requests[1].headers.count("Cookie"), 0u);
  ASSERT_EQ(share.shared.size(), 1u);
  EXPECT_EQ(share.shared[0].bytes, kPdf);
}

TEST_F(PageFileActionsTest, RawSpacesInAFilesUrlAreSentEncodedAsABrowserWould) {
  struct Case {
    const char* given;
    const char* requested;
    const char* name;
  };
  // Outer spaces are trimmed and inner ones become %20 one by one, in the query too. An existing
  // %20 is left alone instead of turning into %2520, and the name shows the decoded text without
  // the query.
  const Case cases[] = {
      {"/archivos/Informe final.pdf", "https://app.orviaaula.com/archivos/Informe%20final.pdf", "Informe final.pdf"},
      {"https://app.orviaaula.com/archivos/Acta  8A.pdf?curso=8 A",
       "https://app.orviaaula.com/archivos/Acta%20%208A.pdf?curso=8%20A", "Acta  8A.pdf"},
      {" /archivos/ya%20escrito y no.pdf ", "https://app.orviaaula.com/archivos/ya%20escrito%20y%20no.pdf",
       "ya escrito y no.pdf"},
      {"//cdn.orviaaula.com/x/mi informe", "https://cdn.orviaaula.com/x/mi%20informe", "mi informe.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    http.requests.clear();
    // The answer is stored under the encoded URL, so a request spelled in another way would not
    // find it.
    http.answers[c.requested] = answer("texto\n", "text/plain");
    run(PageFileAction::Compartir, c.given);
    ASSERT_EQ(http.requests.size(), 1u) << ::testing::PrintToString(snackTexts());
    EXPECT_EQ(http.requests[0].url, c.requested);
    ASSERT_FALSE(share.shared.empty());
    // Shared files pile up over the loop while requests are cleared, so the last entry belongs to
    // this case.
    EXPECT_EQ(share.shared.back().subject, c.name);
  }
  EXPECT_TRUE(snacks.shown.empty()) << ::testing::PrintToString(snackTexts());
}

TEST_F(PageFileActionsTest, PrintsThatThePrintDialogCannotShowGoToTheShareSheet) {
  const std::string png = "\x89PNG\r\n\x1a\n-imagen-"s;
  http.answers["https://app.orviaaula.com/foto"] = answer(png, "image/png");
  http.answers["https://app.orviaaula.com/tarea.docx"] = answer("PK\x03\x04-docx"s, "application/octet-stream");
  run(PageFileAction::Imprimir, "/foto", "foto.png");
  run(PageFileAction::Imprimir, "/tarea.docx");
  ASSERT_EQ(printer.printed.size(), 1u);
  EXPECT_EQ(printer.printed[0].kind, PrintableKind::Image);
  ASSERT_EQ(share.shared.size(), 1u);
  EXPECT_EQ(share.shared[0].subject, "tarea.docx");

  services.printer = nullptr;  // a system without a print dialog
  // The null printer reaches the actions only through a rebuild, since they hold a copy of the
  // service pointers.
  make();
  run(PageFileAction::Imprimir, "/foto", "foto.png");
  // The same image that was printed before now goes to the share sheet, raising the count from one
  // to two without any message.
  EXPECT_EQ(share.shared.size(), 2u);
  EXPECT_TRUE(snacks.shown.empty());
}

}  // namespace
}  // namespace orvia::page_file_actions_test
