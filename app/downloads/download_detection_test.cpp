/*
 * Fixes the borders of the file tests with tables of URLs and expected answers. Many rows come in
 * near pairs that differ in one part, such as the place of a word in path, query or host, so a
 * changed rule shows up as one named URL. The last test pins the text that the other two search.
 */
#include "app/downloads/download_detection.h"

#include <gtest/gtest.h>

#include <utility>

namespace orvia {
namespace {

TEST(DownloadDetection, StoredFilesAreRecognisedByTheirPathAlone) {
  // The two "notas.pdf.test" rows differ only in having a path: once there is one, the host no
  // longer counts. The "data:" row has "/pdf" but no ".pdf", so its media type does not make it a
  // file.
  const std::pair<const char*, bool> cases[] = {
      {"https://p.test/a/informe.pdf?x=1", true},
      {"https://p.test/descargar.php?f=informe.pdf", false},  // the query does not count
      {"https://p.test/page#informe.pdf", false},             // nor the fragment
      {"https://p.test/cursos/x.docx/ver", true},             // anywhere in the path
      {"https://p.test/x.gzip", true},                        // a substring test: ".gz"
      {"https://p.test/ARCHIVOS/Foto.JPG", true},
      {"https://p.test/archivos/12345", true},
      {"https://p.test/archivos", false},
      {"https://p.test/sistema/notas.php", false},
      {"https://notas.pdf.test", true},  // no path: the whole text is judged
      {"https://notas.pdf.test/inicio.php", false},
      {"/relativo/acta.xlsx", true},
      {"blob:https://p.test/4f1c-aa", false},
      {"data:application/pdf;base64,JVBERi0=", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(esUrlDescargable(url), expected) << url;
}

TEST(DownloadDetection, GeneratorsByKeywordWithViewerAndPdfScriptExceptions) {
  // A row that is true without a keyword, like "/archivos/12345", passes as a stored file.
  // "exportar_notas.php" passes because "export" is a substring of it, while "md_dashboard" shares
  // just "_d" with "_doc" and matches nothing.
  const std::pair<const char*, bool> cases[] = {
      {"https://p.test/visor_pdf.php?f=/archivos/a.pdf", false},  // the viewer marker wins
      {"https://p.test/a/informe.pdf?VER_PDF=1", false},          // anywhere in the URL, any case
      {"https://visor_doc.p.test/archivos/a.pdf", false},
      {"https://p.test/a/informe.pdf", true},
      {"https://p.test/archivos/12345", true},
      {"https://p.test/reportes/boleta_pdf.php", false},
      {"https://p.test/reportes/BOLETA_PDF.PHP", false},
      {"https://p.test/reportes/boleta_pdf.php5", true},
      {"https://p.test/descargar.php?f=informe.pdf", true},
      {"https://p.test/reportes/exportar_notas.php", true},
      {"https://p.test/reporte_excel.php", true},
      {"https://p.test/lista_xls.php", true},
      {"https://p.test/acta_doc.php", true},
      {"https://p.test/Download/notas.php", true},
      {"https://p.test/notas.php?download=1", false},  // keywords count in the path only
      {"https://download.p.test", true},               // ... unless there is no path
      {"https://download.p.test/notas.php", false},
      {"https://p.test/sistema/md_dashboard/dashboard.php", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(pareceGeneradorArchivos(url), expected) << url;
}

TEST(DownloadDetection, PathTextIsThePathOrElseTheWholeText) {
  EXPECT_EQ(urlPathText("https://P.test/A/B.PDF?Q=1#F"), "/a/b.pdf");
  // A query without a path still leaves the path empty, so the query is part of the text searched
  // here.
  EXPECT_EQ(urlPathText("https://P.test?Q=1"), "https://p.test?q=1");
  EXPECT_EQ(urlPathText("https://p.test:port/x.pdf"), "https://p.test:port/x.pdf");  // does not parse
  // The scheme is dropped: what follows "mailto:" is the path.
  EXPECT_EQ(urlPathText("mailto:Ana@p.test"), "ana@p.test");
}

}  // namespace
}  // namespace orvia
