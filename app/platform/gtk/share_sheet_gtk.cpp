/*
 * Shows a chooser for the first path given and opens that file with the application the user
 * picks, or lets a scripted answer stand in for the user. shareFiles() hands the dialog and the
 * file to a heap-allocated OpenAppChooser and then suspends. Either the dialog's response or the
 * abandoned wait calls release(), which lets go of what the chooser holds.
 */
#include "app/platform/gtk/share_sheet_gtk.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "app/platform/glib/launch_environment.h"

namespace orvia::gtk {
namespace {

// The prefixes are cut by length: "fail:sin red" loses five characters and gives the error "sin
// red". An unknown script is an error and does not fall through to the real dialog.
Status scripted(const std::string& script, const std::vector<std::filesystem::path>& files,
                const std::string& subject) {
  if (script == "cancel") return okStatus();
  if (script.starts_with("fail:")) return Error{script.substr(5)};
  if (script.starts_with("record:")) {
    // Append mode keeps the lines of earlier shares, one line per file.
    FILE* out = std::fopen(script.substr(7).c_str(), "a");
    if (out == nullptr) return Error{"no se pudo anotar lo compartido"};
    for (const auto& file : files) std::fprintf(out, "%s\t%s\n", file.c_str(), subject.c_str());
    std::fclose(out);
    return okStatus();
  }
  return Error{"respuesta de prueba no válida: " + script};
}

// One "open with" chooser on screen. It lives until the user answers or
// the waiting task goes away, whichever comes first.
struct OpenAppChooser {
  Resolver<Status> resolver;
  GtkWidget* dialog;
  GFile* file;

  // Deletes this object, so it may run only once and nothing may touch the object afterwards. The
  // handlers go first, so that destroying the dialog cannot call back into it; the two unrefs
  // match the references shareFiles() took.
  void release() {
    g_signal_handlers_disconnect_by_data(dialog, this);
    gtk_window_destroy(GTK_WINDOW(dialog));
    g_object_unref(dialog);
    g_object_unref(file);
    delete this;
  }

  static void response(GtkWidget* dialog, int id, gpointer data) noexcept {
    auto* self = static_cast<OpenAppChooser*>(data);
    // Stays a success when the user cancels or closes the dialog, or when no application is
    // selected.
    Status result = okStatus();
    try {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GAppInfo* app = id == GTK_RESPONSE_OK ? gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog)) : nullptr;
      G_GNUC_END_IGNORE_DEPRECATIONS
      if (app != nullptr) {
        GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(dialog));
        prepareForUserPrograms(G_APP_LAUNCH_CONTEXT(context));
        // The list only borrows the file: g_list_free() below frees the links, and release() drops
        // the reference.
        GList* files = g_list_append(nullptr, self->file);
        GError* error = nullptr;
        if (!g_app_info_launch(app, files, G_APP_LAUNCH_CONTEXT(context), &error)) {
          result = Error{error != nullptr ? error->message : "la aplicación no se pudo abrir"};
          g_clear_error(&error);
        }
        g_list_free(files);
        g_object_unref(context);
        g_object_unref(app);
      }
    } catch (const std::exception& e) {
      result = Error{e.what()};
    } catch (...) {
      result = Error{"la hoja para compartir falló"};
    }
    // Resolving must come before release(), which deletes the resolver along with self.
    self->resolver.resolve(std::move(result));
    self->release();
  }
};

}  // namespace

Task<Status> ShareSheetGtk::shareFiles(std::vector<std::filesystem::path> files, std::string subject,
                                       std::optional<ShareOrigin>) {
  // Checked before the display, so a scripted run needs no screen.
  if (!options_.scriptedAnswer.empty()) co_return scripted(options_.scriptedAnswer, files, subject);
  if (files.empty()) co_return Error{"no hay archivo para compartir"};
  if (gdk_display_get_default() == nullptr) co_return Error{"no hay pantalla en la que mostrar la hoja"};

  GtkWindow* parent = parent_ ? parent_() : nullptr;
  GFile* file = g_file_new_for_path(files[0].c_str());
  // Deprecated from GTK 4.10 on, which offers no chooser in its place.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_app_chooser_dialog_new(parent, GTK_DIALOG_MODAL, file);
  gtk_window_set_title(GTK_WINDOW(dialog), "Compartir");
  // GTK wants UTF-8 here; a server-given name may not be.
  gchar* shown = g_utf8_make_valid(subject.c_str(), static_cast<gssize>(subject.size()));
  gchar* heading = g_strdup_printf("Elija con qué aplicación abrir, enviar o imprimir «%s»", shown);
  gtk_app_chooser_dialog_set_heading(GTK_APP_CHOOSER_DIALOG(dialog), heading);
  g_free(heading);
  g_free(shown);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_ref_sink(dialog);

  Async<Status> answer;
  auto* open = new OpenAppChooser{answer.resolver(), dialog, file};
  g_signal_connect(dialog, "response", G_CALLBACK(&OpenAppChooser::response), open);
  answer.onAbandon([open] { open->release(); });
  gtk_window_present(GTK_WINDOW(dialog));
  co_return co_await std::move(answer);
}

}  // namespace orvia::gtk
