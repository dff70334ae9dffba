// Files a page asks the app to print, share or save: fetched with the
// user's cookies into the private temporary folder, then handed to the
// print dialog, the share sheet or the save-file dialog.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/browser/script_bridge.h"
#include "app/downloads/app_request.h"
#include "app/downloads/download_files.h"
#include "app/platform/services.h"
#include "app/platform/task.h"

namespace orvia {

inline constexpr const char* kUrlInvalida = "URL de archivo inválida";
inline constexpr const char* kNoSePudoDescargarArchivo = "No se pudo descargar: ";
inline constexpr const char* kNoSePudoImprimir = "No se pudo imprimir: ";
inline constexpr const char* kNoSePudoCompartir = "No se pudo compartir: ";

// A fetched file: its whole body, still under a hidden name in the private
// temporary folder (removed with this record unless kept), and its name.
struct FetchedFile {
  PartialFile body;
  std::string nombre;
  // What the print dialog could lay out, by the body's first bytes.
  std::optional<PrintableKind> printable;
};

// PDF or an image format the print dialog reads, by a file's first bytes.
std::optional<PrintableKind> printableKind(std::string_view firstBytes);

// The name of a fetched file: the wished one, else the server's, else the
// URL's last segment, else "documento"; ".pdf" when it has no dot; then
// sanitised. An error when the server's header is malformed.
Result<std::string> nombreDeArchivoPedido(const std::optional<std::string>& wished, const Headers& responseHeaders,
                                          const std::string& resolvedUrl);

class PageFileActions {
 public:
  struct ScreenHooks {
    // The screen is still part of the UI (messages only then).
    std::function<bool()> attached;
    // The active tab's controller; null when there is no active tab or it
    // has no view yet.
    std::function<std::shared_ptr<BrowserViewController>()> activeController;
    // Whether the active tab has a view, for the cookies (an error when
    // there is no active tab).
    ActiveTabHasController activeTabHasController;
    // The screen's laid-out box, or none.
    std::function<std::optional<ShareOrigin>()> screenBox;
  };

  PageFileActions(Executor& executor, const PlatformServices& services, ScreenHooks hooks);
  PageFileActions(const PageFileActions&) = delete;
  PageFileActions& operator=(const PageFileActions&) = delete;

  // Starts the action without waiting for it (what the script bridge calls).
  void start(PageFileAction action, std::string url, std::optional<std::string> nombre);

  // Fetches the file, or tells the user why not and answers none.
  // `keepFailure` begins the message for a failure to keep the body here.
  Task<std::optional<FetchedFile>> _bajarArchivoRemoto(std::string url, std::optional<std::string> nombre,
                                                       std::string keepFailure = kNoSePudoDescargarArchivo);
  Task<void> _imprimirDesdeApp(std::string url, std::optional<std::string> nombre);
  Task<void> _compartirDesdeApp(std::string url, std::optional<std::string> nombre);
  Task<void> _descargarDesdeApp(std::string url, std::optional<std::string> nombre);
  std::optional<ShareOrigin> _shareOrigin();

  std::size_t actionsInProgress() const { return tasks_.pending(); }

 private:
  enum class Purpose { Print, Share };
  Task<void> handOver(std::string url, std::optional<std::string> nombre, Purpose purpose);
  Task<std::string> resolveAgainstActivePage(std::string url);
  void snack(std::string text, SnackColor color);

  PlatformServices services_;
  ScreenHooks hooks_;
  // Last: suspended actions go before what they use.
  TaskScope tasks_;
};

}  // namespace orvia
