// Files a page asks the app to print, share or save: fetched with the
// user's cookies into the private temporary folder, then handed to the
// print dialog, the share sheet or the save-file dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/downloads/app_request.h"
#include "app/downloads/download_files.h"
#include "app/platform/page_file_action.h"
#include "app/platform/services.h"
#include "app/platform/task.h"

namespace orvia {

inline constexpr const char* kUrlInvalida = "URL de archivo inválida";
inline constexpr const char* kNoSePudoDescargarArchivo = "No se pudo descargar: ";
inline constexpr const char* kNoSePudoImprimir = "No se pudo imprimir: ";
inline constexpr const char* kNoSePudoCompartir = "No se pudo compartir: ";
inline constexpr const char* kArchivoEnCurso = "Espere: esta pestaña ya está obteniendo un archivo";
inline constexpr std::int64_t kDefaultMaxPageFileBytes = std::int64_t{2} << 30;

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

// What one fetch may take: a page in a loop or an endless body must not
// fill the disk.
struct PageFileLimits {
  std::int64_t maxBytes = kDefaultMaxPageFileBytes;
  Millis idle{60'000};  // without a single byte
};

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

  using Limits = PageFileLimits;

  PageFileActions(Executor& executor, const PlatformServices& services, ScreenHooks hooks, Limits limits = {});
  PageFileActions(const PageFileActions&) = delete;
  PageFileActions& operator=(const PageFileActions&) = delete;

  // Starts the action without waiting for it (what the script bridge calls).
  // One action at a time per `tab` (any value that names the calling tab):
  // a second one while the first runs is refused with a message, so a page
  // cannot stack fetches and dialogs.
  void start(PageFileAction action, std::string url, std::optional<std::string> nombre, const void* tab = nullptr);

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

  Task<void> runForTab(const void* tab, Task<void> action);

  PlatformServices services_;
  ScreenHooks hooks_;
  Limits limits_;
  std::set<const void*> busyTabs_;
  // Last: suspended actions go before what they use.
  TaskScope tasks_;
};

}  // namespace orvia
