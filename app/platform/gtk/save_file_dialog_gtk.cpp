/*
 * Lets the user choose where to save a file and returns the path to a coroutine. The result has
 * three outcomes: a path, an empty optional when the user cancels, or an Error. saveFile() answers
 * from the script if there is one; otherwise it sets up the native chooser and gives it to a
 * heap-allocated OpenChooser. That object ends itself after the response signal, or when the
 * waiting task is abandoned.
 */
#include "app/platform/gtk/save_file_dialog_gtk.h"

#include <exception>
#include <utility>

#include "app/platform/log.h"

namespace orvia::gtk {
namespace {

using Answer = Result<std::optional<std::filesystem::path>>;

// With "folder:/tmp/out" and the name "acta.pdf" the answer is /tmp/out/acta.pdf, while "path:"
// ignores the name. An unknown script is an error, so a mistyped one never opens a real dialog.
Answer scripted(const std::string& script, const std::string& suggestedName) {
  if (script == "cancel") return std::optional<std::filesystem::path>();
  if (script.starts_with("fail:")) return Error{script.substr(5)};
  if (script.starts_with("folder:")) return std::optional(std::filesystem::path(script.substr(7)) / suggestedName);
  if (script.starts_with("path:")) return std::optional(std::filesystem::path(script.substr(5)));
  return Error{"respuesta de prueba no válida: " + script};
}

// A configured folder is used without checking that it exists. The download folder may be unset,
// which GLib reports as null, or may have been deleted; both cases fall back to the home folder.
std::string initialFolder(const std::filesystem::path& configured) {
  if (!configured.empty()) return configured.string();
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

// One open chooser. It lives until the user answers or the waiting task
// goes away, whichever comes first.
struct OpenChooser {
  Resolver<Answer> resolver;
  GtkFileChooserNative* chooser;

  // Unlike a window, a native dialog is not referenced by GTK itself, so destroying it only hides
  // it and the unref is what frees it. The object is gone when this returns.
  void release() {
    g_signal_handlers_disconnect_by_data(chooser, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
    g_object_unref(chooser);
    delete this;
  }

  // Exceptions are turned into an Error here, since none may pass through GTK's C code and the
  // waiting task needs an answer in either case.
  static void response(GtkNativeDialog* dialog, int id, gpointer data) noexcept {
    auto* self = static_cast<OpenChooser*>(data);
    try {
      // Stands for a cancel, and is kept for each response other than accept.
      Answer answer = std::optional<std::filesystem::path>();
      if (id == GTK_RESPONSE_ACCEPT) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        G_GNUC_END_IGNORE_DEPRECATIONS
        char* path = file != nullptr ? g_file_get_path(file) : nullptr;
        // A place without a local path, such as some network locations, gives null and becomes an
        // error. The path is copied before g_free() releases it.
        answer = path != nullptr ? Answer(std::optional<std::filesystem::path>(path))
                                 : Answer(Error{"el lugar elegido no es una carpeta local"});
        g_free(path);
        if (file != nullptr) g_object_unref(file);
      }
      self->resolver.resolve(std::move(answer));
    } catch (const std::exception& e) {
      self->resolver.resolve(Error{e.what()});
    } catch (...) {
      self->resolver.resolve(Error{"el diálogo para guardar falló"});
    }
    self->release();
  }
};

}  // namespace

Task<Result<std::optional<std::filesystem::path>>> SaveFileDialogGtk::saveFile(std::string title,
                                                                               std::string suggestedName) {
  // The scripted answer comes before any GTK call, so it needs no display.
  if (!options_.scriptedAnswer.empty()) co_return scripted(options_.scriptedAnswer, suggestedName);

  GtkWindow* parent = parent_ ? parent_() : nullptr;
  // Deprecated from GTK 4.10 on, where GtkFileDialog replaces it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Without a folder GTK opens in the process's working folder, which means
  // nothing to the user.
  GFile* folder = g_file_new_for_path(initialFolder(options_.initialFolder).c_str());
  // The null error argument means a folder that cannot be opened is no obstacle: the dialog still
  // appears.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder, nullptr);
  g_object_unref(folder);
  // GTK wants UTF-8 here; a server-given name may not be.
  gchar* shown = g_utf8_make_valid(suggestedName.c_str(), static_cast<gssize>(suggestedName.size()));
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), shown);
  g_free(shown);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "Todos los archivos");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
  // The chooser holds its own reference to the filter.
  g_object_unref(all);
  G_GNUC_END_IGNORE_DEPRECATIONS

  Async<Answer> answer;
  // Takes over the reference from gtk_file_chooser_native_new(), which release() gives back.
  auto* open = new OpenChooser{answer.resolver(), chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(&OpenChooser::response), open);
  answer.onAbandon([open] { open->release(); });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  co_return co_await std::move(answer);
}

}  // namespace orvia::gtk
