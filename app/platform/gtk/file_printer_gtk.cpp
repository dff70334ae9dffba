#include "app/platform/gtk/file_printer_gtk.h"

#include <dlfcn.h>
#include <poppler.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/platform/image_header.h"
#include "app/platform/log.h"

namespace orvia::gtk {
namespace {

// Poppler and the libraries it brings (NSS, OpenJPEG) took 8 ms of every
// start to load and relocate, on the thread that shows the first page; only
// printing a PDF needs them, so they are loaded when a PDF is first printed.
struct Poppler {
  decltype(&poppler_document_new_from_file) documentNewFromFile = nullptr;
  decltype(&poppler_document_get_n_pages) documentPages = nullptr;
  decltype(&poppler_document_get_page) documentPage = nullptr;
  decltype(&poppler_page_get_size) pageSize = nullptr;
  decltype(&poppler_page_render_for_printing) renderForPrinting = nullptr;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Never unloaded: the GObject types it registers live as long as the process.
const Poppler* poppler() {
  static const std::optional<Poppler> loaded = []() -> std::optional<Poppler> {
    void* library = dlopen(ORVIA_POPPLER_GLIB_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      debugLog(std::string("⚠️ Sin biblioteca para imprimir PDF: ") +
               (why != nullptr ? why : ORVIA_POPPLER_GLIB_SONAME));
      return std::nullopt;
    }
    Poppler functions;
    if (resolve(library, "poppler_document_new_from_file", functions.documentNewFromFile) &&
        resolve(library, "poppler_document_get_n_pages", functions.documentPages) &&
        resolve(library, "poppler_document_get_page", functions.documentPage) &&
        resolve(library, "poppler_page_get_size", functions.pageSize) &&
        resolve(library, "poppler_page_render_for_printing", functions.renderForPrinting)) {
      return functions;
    }
    debugLog(std::string("⚠️ Sin biblioteca para imprimir PDF: ") + ORVIA_POPPLER_GLIB_SONAME + " incompleta");
    return std::nullopt;
  }();
  return loaded ? &*loaded : nullptr;
}

// What the pages are drawn from: a PDF document or one decoded image.
struct Source {
  // A loaded source has one of the two set. Copies share the pointers and no destructor frees
  // them, so release() must run on just one copy.
  PopplerDocument* pdf = nullptr;
  cairo_surface_t* image = nullptr;

  int pages() const { return pdf != nullptr ? poppler()->documentPages(pdf) : 1; }
  void release() {
    if (pdf != nullptr) g_object_unref(pdf);
    if (image != nullptr) cairo_surface_destroy(image);
    pdf = nullptr;
    image = nullptr;
  }
};

Result<Source> load(const std::filesystem::path& file, PrintableKind kind) {
  GError* error = nullptr;
  Source source;
  if (kind == PrintableKind::Pdf) {
    const Poppler* reader = poppler();
    if (reader == nullptr) return Error{"el archivo no se puede leer"};
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (uri != nullptr) source.pdf = reader->documentNewFromFile(uri, nullptr, &error);
    g_free(uri);
  } else if (auto printable = printableImage(file); !printable) {
    // Decoding first would already have taken the memory the size forbids.
    return Error{printable.error()};
  } else if (GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), &error)) {
    const int width = gdk_texture_get_width(texture);
    const int height = gdk_texture_get_height(texture);
    source.image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(source.image) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(source.image);
      g_object_unref(texture);
      return Error{"no hay memoria para la imagen"};
    }
    // GDK's default memory layout is cairo's ARGB32 on this host.
    gdk_texture_download(texture, cairo_image_surface_get_data(source.image),
                         static_cast<gsize>(cairo_image_surface_get_stride(source.image)));
    cairo_surface_mark_dirty(source.image);
    g_object_unref(texture);
  }
  if (source.pdf == nullptr && source.image == nullptr) {
    Error failure{error != nullptr ? error->message : "el archivo no se puede leer"};
    g_clear_error(&error);
    return failure;
  }
  if (source.pages() < 1) {
    source.release();
    return Error{"el documento no tiene páginas"};
  }
  return source;
}

// One print operation, from its dialog to the end of its job. It is
// released when GTK reports the end; a task that stops waiting earlier
// only stops hearing of it.
struct PrintJob {
  Resolver<Status> resolver;
  Source source;
  GtkPrintOperation* operation = nullptr;

  static void drawPage(GtkPrintOperation*, GtkPrintContext* context, int number, gpointer data) noexcept {
    auto* self = static_cast<PrintJob*>(data);
    try {
      cairo_t* cr = gtk_print_context_get_cairo_context(context);
      const double paperWidth = gtk_print_context_get_width(context);
      const double paperHeight = gtk_print_context_get_height(context);
      double width = 0;
      double height = 0;
      PopplerPage* page = nullptr;
      if (self->source.pdf != nullptr) {
        page = poppler()->documentPage(self->source.pdf, number);
        if (page == nullptr) return;
        poppler()->pageSize(page, &width, &height);
      } else {
        width = cairo_image_surface_get_width(self->source.image);
        height = cairo_image_surface_get_height(self->source.image);
      }
      if (width <= 0 || height <= 0) {
        if (page != nullptr) g_object_unref(page);
        return;
      }
      const double scale = std::min(paperWidth / width, paperHeight / height);
      cairo_save(cr);
      cairo_scale(cr, scale, scale);
      if (page != nullptr) {
        poppler()->renderForPrinting(page, cr);
        g_object_unref(page);
      } else {
        cairo_set_source_surface(cr, self->source.image, 0, 0);
        cairo_paint(cr);
      }
      cairo_restore(cr);
    } catch (...) {
      logCaught("Printing a page");
    }
  }

  // Runs once the operation has ended, and is the only place that frees the job and its source.
  static void done(GtkPrintOperation* operation, GtkPrintOperationResult result, gpointer data) noexcept {
    auto* self = static_cast<PrintJob*>(data);
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
      GError* error = nullptr;
      gtk_print_operation_get_error(operation, &error);
      self->resolver.resolve(Error{error != nullptr ? error->message : "la impresión falló"});
      g_clear_error(&error);
    } else {
      // Printed, or the user closed the dialog: neither is a failure.
      self->resolver.resolve(okStatus());
    }
    // The handlers go first, so that no later signal can reach the deleted job. The unref gives
    // back the reference from gtk_print_operation_new().
    g_signal_handlers_disconnect_by_data(operation, self);
    g_object_unref(self->operation);
    self->source.release();
    delete self;
  }
};

}  // namespace

Task<Status> FilePrinterGtk::printFile(std::filesystem::path file, std::string title, PrintableKind kind) {
  const std::string& script = options_.scriptedAnswer;
  if (script == "cancel") co_return okStatus();
  if (script.starts_with("fail:")) co_return Error{script.substr(5)};
  if (!script.empty() && !script.starts_with("export:")) co_return Error{"respuesta de prueba no válida: " + script};
  // Scripted cancel and failure are answered above this test, so they work without a display.
  if (gdk_display_get_default() == nullptr) co_return Error{"no hay pantalla en la que mostrar el diálogo"};

  auto source = load(file, kind);
  if (!source) co_return Error{source.error()};
  GtkPrintOperation* operation = gtk_print_operation_new();
  gchar* name = g_utf8_make_valid(title.c_str(), static_cast<gssize>(title.size()));
  gtk_print_operation_set_job_name(operation, name);
  g_free(name);
  gtk_print_operation_set_n_pages(operation, source.value().pages());
  gtk_print_operation_set_embed_page_setup(operation, TRUE);
  // Never a nested main loop: the dialog and the job report through "done".
  gtk_print_operation_set_allow_async(operation, TRUE);
  GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
  if (script.starts_with("export:")) {
    // With the script "export:/tmp/out" and the title "acta.png" the target is /tmp/out/acta.pdf.
    const auto target =
        std::filesystem::path(script.substr(7)) / std::filesystem::path(title).replace_extension(".pdf");
    gtk_print_operation_set_export_filename(operation, target.c_str());
    action = GTK_PRINT_OPERATION_ACTION_EXPORT;
  }

  Async<Status> answer;
  // The job's copy of the source is the one that gets released; the local result is left holding
  // the same pointers and must not be released too.
  auto* job = new PrintJob{answer.resolver(), source.value(), operation};
  g_signal_connect(operation, "draw-page", G_CALLBACK(&PrintJob::drawPage), job);
  // Both handlers have to be in place before the run, which may draw pages and report the end
  // before it returns.
  g_signal_connect(operation, "done", G_CALLBACK(&PrintJob::done), job);
  // The job may be gone once the run returns ("done" releases it).
  Resolver<Status> failed = answer.resolver();
  GError* error = nullptr;
  const auto started = gtk_print_operation_run(operation, action, parent_ ? parent_() : nullptr, &error);
  // Other results need no handling here: done() gives the answer, whether the job is already over
  // or still in progress.
  if (started == GTK_PRINT_OPERATION_RESULT_ERROR) {
    failed.resolve(Error{error != nullptr ? error->message : "la impresión no pudo empezar"});
    g_clear_error(&error);
  }
  co_return co_await std::move(answer);
}

}  // namespace orvia::gtk
