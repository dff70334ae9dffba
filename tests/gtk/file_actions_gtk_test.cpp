// The GTK faces of the page's file actions on a real display: the print
// dialog for PDFs and images, and the "open with" chooser that stands in
// for a share sheet.
#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app/platform/task.h"
#include "app/platform/gtk/file_printer_gtk.h"
#include "app/platform/gtk/share_sheet_gtk.h"
#include "tests/gtk/gtk_test_support.h"

namespace orvia::gtk {
namespace {

using gtk_tests::DialogWindowTest;
using gtk_tests::runUntil;

// A PDF of `pages` A4 pages, drawn with cairo.
void writePdf(const std::filesystem::path& file, int pages) {
  // Cairo measures a PDF surface in points of 1/72 inch, so 595 × 842 is A4 and the text at 72, 72
  // starts one inch from the top left corner.
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < pages; ++i) {
    cairo_move_to(cr, 72, 72);
    cairo_show_text(cr, ("Boletín, página " + std::to_string(i + 1)).c_str());
    // Ends the page and starts a blank one; without it all the texts would land on top of each
    // other on a single page.
    cairo_show_page(cr);
  }
  // The context keeps its own reference to the surface, so the file is only finished once both are
  // released. Callers may read it as soon as this function returns.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void writePng(const std::filesystem::path& file) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 80);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.1, 0.5, 0.9);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
}

// Gives -1 for a path that makes no URI and for a file poppler cannot open, so a missing printout
// shows up as a wrong page count and not as a crash.
int pdfPages(const std::filesystem::path& file) {
  // Poppler opens URIs, not paths, and g_filename_to_uri returns null for a relative path. The
  // g_free below accepts that null.
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  PopplerDocument* doc = uri != nullptr ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
  g_free(uri);
  if (doc == nullptr) return -1;
  const int pages = poppler_document_get_n_pages(doc);
  g_object_unref(doc);
  return pages;
}

class FileActionsGtkTest : public DialogWindowTest {
 protected:
  // A failed ASSERT inside openWindow counts as a fatal failure of SetUp: gtest then skips the
  // test body but still runs TearDown.
  void SetUp() override { openWindow(gtk_label_new("página"), "orvia-file-actions"); }

  // Finds a dialog by the registered name of its type. The name is looked up inside the predicate,
  // on each poll, because g_type_from_name gives 0 until the type is registered, which may happen
  // only when the dialog is first created. Null means the wait timed out.
  GtkWindow* dialogOf(const char* typeName) {
    return dialogWhere([typeName](GtkWindow* w) { return g_type_is_a(G_OBJECT_TYPE(w), g_type_from_name(typeName)); });
  }
};

TEST_F(FileActionsGtkTest, APdfOpensThePrintDialogOfTheWindowAndACancelIsNoFailure) {
  writePdf(dir / "boletin.pdf", 2);
  FilePrinterGtk printer([this] { return window; });
  // The task runs in the fixture's scope while the test keeps the loop turning; `done->answer`
  // stays empty until the operation finishes.
  auto done = await(printer.printFile(dir / "boletin.pdf", "boletin.pdf", PrintableKind::Pdf));
  GtkWindow* dialog = dialogOf("GtkPrintUnixDialog");
  ASSERT_NE(dialog, nullptr) << "no print dialog";
  EXPECT_EQ(gtk_window_get_transient_for(dialog), window);
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_FALSE(done->answer) << "the action waits for the dialog";
  // GtkDialog is deprecated in GTK 4, hence the guards. Sending the response by hand takes the
  // place of a click on Cancel.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  ASSERT_TRUE(runUntil([&] { return done->answer.has_value(); }));
  // Two layers: the optional says whether the action has ended, the value inside it whether it
  // succeeded. A cancelled print ends as a success.
  EXPECT_TRUE(done->answer.value()) << done->answer.value().error();
}

TEST_F(FileActionsGtkTest, EveryPageAndImageIsLaidOutAndABrokenFileIsAFailure) {
  writePdf(dir / "tres.pdf", 3);
  writePng(dir / "foto.png");
  {
    // The inner block closes the stream, so the bytes are on disk before the printer opens the
    // file. The header looks like a PDF but no document follows.
    std::ofstream broken(dir / "roto.pdf", std::ios::binary);
    broken << "%PDF-1.4\nesto no es un documento";
  }
  const auto out = dir / "impreso";
  std::filesystem::create_directory(out);
  // With this target the printouts are looked for as PDFs in `out`, and the test has no dialog to
  // answer.
  FilePrinterGtk printer([this] { return window; }, {"export:" + out.string()});
  auto pdf = await(printer.printFile(dir / "tres.pdf", "tres.pdf", PrintableKind::Pdf));
  ASSERT_TRUE(runUntil([&] { return pdf->answer.has_value(); }));
  ASSERT_TRUE(pdf->answer.value()) << pdf->answer.value().error();
  EXPECT_EQ(pdfPages(out / "tres.pdf"), 3);
  auto image = await(printer.printFile(dir / "foto.png", "foto.png", PrintableKind::Image));
  ASSERT_TRUE(runUntil([&] { return image->answer.has_value(); }));
  ASSERT_TRUE(image->answer.value()) << image->answer.value().error();
  // The printout keeps the stem and changes the extension, foto.png to foto.pdf, and an image
  // takes one page.
  EXPECT_EQ(pdfPages(out / "foto.pdf"), 1);
  auto broken = await(printer.printFile(dir / "roto.pdf", "roto.pdf", PrintableKind::Pdf));
  ASSERT_TRUE(runUntil([&] { return broken->answer.has_value(); }));
  EXPECT_FALSE(broken->answer.value());
  EXPECT_FALSE(std::filesystem::exists(out / "roto.pdf"));
}

// 30000 × 30000 decoded is 3.6 GB, taken in the UI process that holds
// every tab. Only a signature and an IHDR: a decoder would fail on it with
// its own message, so the refusal can only come from the header.
TEST_F(FileActionsGtkTest, AnImageTooLargeToDecodeIsRefusedByItsHeader) {
  {
    std::ofstream huge(dir / "mural.png", std::ios::binary);
    // The length is given because the text holds zero bytes, at the first of which a plain C
    // string would end. It adds up as 8 bytes of signature, 4 of chunk length, 4 of "IHDR" and 13
    // of header data, 29 in all. Width and height are both 0x7530, which is 30000.
    huge << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x06\0\0\0", 29);
  }
  const auto out = dir / "impreso";
  std::filesystem::create_directory(out);
  FilePrinterGtk printer([this] { return window; }, {"export:" + out.string()});
  auto refused = await(printer.printFile(dir / "mural.png", "mural.png", PrintableKind::Image));
  ASSERT_TRUE(runUntil([&] { return refused->answer.has_value(); }));
  ASSERT_FALSE(refused->answer.value());
  EXPECT_EQ(refused->answer.value().error(), "la imagen es demasiado grande para imprimirla (30000 × 30000 píxeles)");
  EXPECT_FALSE(std::filesystem::exists(out / "mural.pdf"));
}

// The case that opens GTK's "open with" chooser (listed apart by the build).
class OpenWithChooserGtkTest : public FileActionsGtkTest {};

TEST_F(OpenWithChooserGtkTest, ShareOpensTheOpenWithChooserForTheFile) {
  {
    std::ofstream file(dir / "tarea.txt");
    file << "texto";
  }
  ShareSheetGtk sheet([this] { return window; });
  auto done = await(sheet.shareFiles({dir / "tarea.txt"}, "tarea.txt", ShareOrigin{0, 0, 640, 480}));
  GtkWindow* chooser = dialogOf("GtkAppChooserDialog");
  ASSERT_NE(chooser, nullptr) << "no chooser";
  EXPECT_EQ(gtk_window_get_transient_for(chooser), window);
  EXPECT_TRUE(gtk_window_get_modal(chooser));
  // Everything is read from the chooser before the response is sent, since the response may close
  // it. The heading is copied into a std::string, so it can still be compared afterwards.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const std::string heading = gtk_app_chooser_dialog_get_heading(GTK_APP_CHOOSER_DIALOG(chooser));
  GFile* shown = nullptr;
  // g_object_get hands over a reference of its own and g_file_get_path a newly allocated string,
  // so both are released below.
  g_object_get(chooser, "gfile", &shown, nullptr);
  ASSERT_NE(shown, nullptr);
  gchar* path = g_file_get_path(shown);
  EXPECT_STREQ(path, (dir / "tarea.txt").c_str());
  g_free(path);
  g_object_unref(shown);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_NE(heading.find("«tarea.txt»"), std::string::npos) << heading;
  ASSERT_TRUE(runUntil([&] { return done->answer.has_value(); }));
  EXPECT_TRUE(done->answer.value()) << "closing the chooser is no failure";

  // The text after "fail:" comes back as the error, which exercises the failure path without
  // needing a chooser to break.
  ShareSheetGtk failing([this] { return window; }, {"fail:no hay aplicaciones"});
  auto failed = await(failing.shareFiles({dir / "tarea.txt"}, "tarea.txt", std::nullopt));
  ASSERT_TRUE(runUntil([&] { return failed->answer.has_value(); }));
  ASSERT_FALSE(failed->answer.value());
  EXPECT_EQ(failed->answer.value().error(), "no hay aplicaciones");
}

}  // namespace
}  // namespace orvia::gtk

// A main of its own, because GTK must be initialised before a test creates its first window.
// gtk_init ends the program if no display can be opened.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gtk_init();
  return RUN_ALL_TESTS();
}
