/*
 * Carries out a page's request to print, share or save a file. start turns the request into a
 * coroutine and spawns it, with at most one running per tab when a tab is given. The actions share
 * _bajarArchivoRemoto, which resolves the URL, streams the body through BodyKeeper into a hidden
 * temporary file and settles the name. handOver then passes a named copy to the printer or the
 * share sheet, while _descargarDesdeApp copies to the place the user picks. Failures travel as
 * exceptions inside these steps and end as a short message on screen.
 */
#include "app/page_requests/page_file_actions.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/downloads/downloads.h"
#include "app/downloads/file_naming.h"
#include "app/platform/file_names.h"
#include "app/platform/image_header.h"
#include "app/platform/url.h"
#include "app/platform/log.h"

namespace orvia {
namespace {

constexpr Millis kHeadLimit{30'000};
// Enough for a bitmap's file header and the start of its DIB header.
constexpr std::size_t kSniffBytes = 32;

// Lets a plain check fail the same way as valueOrThrow, so one catch handles both.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// Empty text counts as blank, since all_of is true for an empty range. The unsigned char parameter
// matters because std::isspace is undefined for negative values.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Why a fetch stopped: the server or the network (told as a download
// failure), or keeping the body here (told as the action's own failure).
struct KeepFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Takes the body as it arrives into a hidden file of the temporary folder;
// the file is named once the whole body is there.
class BodyKeeper {
 public:
  BodyKeeper(FolderLocator* folders, std::int64_t maxBytes) : folders_(folders), maxBytes_(maxBytes) {}

  // Returning false asks the exchange to stop. An answer other than 200 is refused without setting
  // error_, because the caller reports the status itself. The function is noexcept, so an
  // exception that got out would end the program; the catches below turn it into text in error_.
  bool take(const HttpResponse& head, std::string_view chunk) noexcept {
    if (head.status != 200 || !error_.empty()) return false;
    try {
      // The announced length can stop a large file before anything is written, and the running
      // count covers answers that announce none or too little. With a limit of 100 bytes and
      // chunks of 60 and 60, the second brings the count to 120 and is refused unwritten.
      const auto announced = head.contentLength();
      received_ += static_cast<std::int64_t>(chunk.size());
      if ((announced && *announced > maxBytes_) || received_ > maxBytes_) {
        error_ = "el archivo pasa del límite de " + std::to_string(maxBytes_ / (std::int64_t{1024} * 1024)) + " MB";
        limitHit_ = true;
        return false;
      }
      if (!file_) begin();
      // Collects the first 32 bytes however they are split: after a chunk of 20, the next adds at
      // most 12.
      if (first_.size() < kSniffBytes) first_.append(chunk.substr(0, kSniffBytes - first_.size()));
      if (auto written = file_->append(chunk); !written) fail(written.error());
      return true;
    } catch (const std::exception& e) {
      error_ = e.what();
    } catch (...) {
      error_ = "error al recibir el archivo";
    }
    return false;
  }

  // Call it once, when the exchange is over, as it moves the file out. An answer with an empty
  // body may not have created a file through take, so one is created here and an empty file is
  // still a valid result.
  PartialFile finish() {
    if (error_.empty() && !file_) {
      try {
        begin();
      } catch (const std::exception& e) {
        error_ = e.what();
      }
    }
    if (!error_.empty()) throw KeepFailure(error_);
    return std::move(*file_);
  }
  const std::string& firstBytes() const { return first_; }
  const std::string& error() const { return error_; }
  bool limitHit() const { return limitHit_; }

 private:
  // Throws when there is no folder or the file cannot be created. take and finish, its two
  // callers, store the message in error_.
  void begin() {
    if (folders_ == nullptr) fail("no hay carpeta temporal");
    const auto folder = folders_->temporaryFolder().valueOrThrow();
    file_.emplace(PartialFile::create(folder, PartialFile::Access::OwnerOnly).valueOrThrow());
  }

  FolderLocator* folders_;
  std::int64_t maxBytes_;
  std::int64_t received_ = 0;
  // Set only for the size limit, so that _bajarArchivoRemoto can tell that stop from others and
  // show the limit's own message.
  bool limitHit_ = false;
  std::optional<PartialFile> file_;
  std::string first_;
  // Doubles as the state: once it holds text, take refuses further chunks and finish throws.
  std::string error_;
};

}  // namespace

// Goes by the body's first bytes, not by its name or content type. None is no error: handOver then
// uses the share sheet instead of the printer.
std::optional<PrintableKind> printableKind(std::string_view b) {
  if (b.starts_with("%PDF-")) return PrintableKind::Pdf;
  // WebP needs a loader GDK does not bring: it goes to the share sheet.
  if (const auto format = imageFormat(b); format && *format != ImageFormat::WebP) return PrintableKind::Image;
  return std::nullopt;
}

// Differs from nombreDeDescarga: a wished name comes first, a name without a dot gains ".pdf"
// whatever the content type, and script names stay. With a wished name that is not blank the
// header is not read, so a malformed one does no harm then.
Result<std::string> nombreDeArchivoPedido(const std::optional<std::string>& wished, const Headers& responseHeaders,
                                          const std::string& resolvedUrl) {
  std::string name = wished ? trimUnicode(*wished) : "";
  if (name.empty()) {
    auto fromHeader = nombreDesdeContentDisposition(responseHeaders);
    if (!fromHeader) return Error{fromHeader.error()};
    name = fromHeader.value().value_or("");
  }
  if (name.empty()) {
    if (const auto parts = parseUrlLenient(resolvedUrl)) name = lastPathSegment(*parts);
  }
  if (name.empty()) name = "documento";
  // A generator's own name ("generar.php") is kept: the page chose the URL.
  if (name.find('.') == std::string::npos) name += ".pdf";
  name = sanitizarNombreArchivo(name);
  // "." and ".." are refused where they would name a file, as before.
  if (name == "." || name == "..") return name;
  // A name of dots and spaces only is no name on Windows.
  name = portableFileName(std::move(name));
  // A name such as "..." has a dot and so gained no ".pdf" above. If portableFileName leaves
  // nothing of it, the complete default is used.
  return name.empty() ? std::string("documento.pdf") : name;
}

PageFileActions::PageFileActions(Executor& executor, const PlatformServices& services, ScreenHooks hooks, Limits limits)
    : services_(services), hooks_(std::move(hooks)), limits_(limits), tasks_(executor) {}

void PageFileActions::snack(std::string text, SnackColor color) {
  // Without an attached screen or a message service the text is dropped, so actions that finish
  // late can call this freely.
  if (hooks_.attached && hooks_.attached() && services_.snacks != nullptr)
    services_.snacks->showSnack(std::move(text), color);
}

void PageFileActions::start(PageFileAction action, std::string url, std::optional<std::string> nombre,
                            const void* tab) {
  // `tab` serves as a key and is not dereferenced. A null tab skips the one-at-a-time rule
  // altogether.
  if (tab != nullptr && busyTabs_.contains(tab)) {
    debugLog("⏭️ Pedido de archivo rechazado: la pestaña ya tiene uno en curso");
    snack(kArchivoEnCurso, SnackColor::Red);
    return;
  }
  // The lambda is an ordinary function called on the spot, not a coroutine, so its captures by
  // reference are not used after this statement. The actions take their strings by value, which
  // keeps them alive while the task is suspended.
  auto task = [&]() -> Task<void> {
    switch (action) {
      case PageFileAction::Compartir:
        return _compartirDesdeApp(std::move(url), std::move(nombre));
      case PageFileAction::Descargar:
        return _descargarDesdeApp(std::move(url), std::move(nombre));
      case PageFileAction::Imprimir:
        break;
    }
    return _imprimirDesdeApp(std::move(url), std::move(nombre));
  }();
  if (tab == nullptr) {
    tasks_.spawn(std::move(task), "pageFileAction");
    return;
  }
  // Marked before the spawn. If the task ran to its end at once, a later insert would leave the
  // tab busy for good.
  busyTabs_.insert(tab);
  tasks_.spawn(runForTab(tab, std::move(task)), "pageFileAction");
}

Task<void> PageFileActions::runForTab(const void* tab, Task<void> action) {
  // Also when the action is dropped unfinished (the screen goes away).
  struct Release {
    std::set<const void*>& busy;
    const void* tab;
    // Runs on a normal end, on an exception and when the suspended coroutine is destroyed. It
    // holds a reference to busyTabs_, so that set must outlive the tasks.
    ~Release() { busy.erase(tab); }
  } release{busyTabs_, tab};
  co_await std::move(action);
}

Task<std::string> PageFileActions::resolveAgainstActivePage(std::string url) {
  try {
    const auto controller = hooks_.activeController ? hooks_.activeController() : nullptr;
    if (controller == nullptr) co_return url;
    const auto page = co_await controller->currentUrl();
    if (!page) co_return url;
    const auto base = parseUrlLenient(*page);
    const auto reference = parseUrlLenient(url);
    if (!base || !reference || base->scheme.empty()) co_return url;
    co_return urlText(resolveReference(*base, *reference));
  } catch (...) {
    logCaught("Resolving against the active page");
  }
  co_return url;
}

Task<std::optional<FetchedFile>> PageFileActions::_bajarArchivoRemoto(std::string url,
                                                                      std::optional<std::string> nombre,
                                                                      std::string keepFailure) {
  url = encodeRawSpaces(trimUnicode(url));
  // A blank URL ends quietly, with no message.
  if (url.empty()) co_return std::nullopt;
  std::string failure;
  std::string prefix = kNoSePudoDescargarArchivo;
  try {
    auto parts = parseUrlStrict(url).valueOrThrow();
    // An absolute URL skips the active page. Otherwise the URL is resolved and parsed again,
    // because the check that follows must judge the final address.
    if (parts.scheme.empty() || parts.host.empty()) {
      url = co_await resolveAgainstActivePage(url);
      parts = parseUrlStrict(url).valueOrThrow();
    }
    // data: and blob: have no host; neither has a file: URL, which must not
    // reach the user's own files.
    if (parts.scheme.empty() || parts.host.empty()) {
      snack(kUrlInvalida, SnackColor::Red);
      co_return std::nullopt;
    }
    if (services_.http == nullptr) fail("no hay cliente HTTP");
    HttpRequest request = appRequest(HttpRequest::Method::Get, url);
    request.headTimeout = kHeadLimit;
    request.idleTimeout = limits_.idle;
    // Declared before the fetching task, whose sink refers to it; the task is therefore destroyed
    // first and cannot call a keeper that is gone.
    BodyKeeper keeper(services_.folders, limits_.maxBytes);
    // A named task, not a temporary of the co_await (see sendAppRequest).
    auto fetching = sendAppRequest(
        *services_.http, std::move(request),
        [&keeper](const HttpResponse& head, std::string_view chunk) { return keeper.take(head, chunk); },
        services_.cookies, hooks_.activeTabHasController);
    auto answer = co_await std::move(fetching);
    // A limit the keeper hit ends the exchange: its reason is the one the
    // user should read, not the cancelled exchange's.
    if (keeper.limitHit()) fail(keeper.error());
    const HttpResponse response = std::move(answer).valueOrThrow();
    if (response.status != 200) {
      snack("No se pudo obtener el archivo (" + std::to_string(response.status) + ")", SnackColor::Red);
      co_return std::nullopt;
    }
    // The name is settled before the body is taken, so a malformed header counts as a download
    // failure and not as a failure to keep the file.
    std::string name = nombreDeArchivoPedido(nombre, response.headers, url).valueOrThrow();
    // The inner try singles out KeepFailure, whose message begins with the action's own prefix.
    // Anything else reaches the outer catch and keeps the download prefix.
    try {
      PartialFile body = keeper.finish();
      // finish moved out the file but not the first bytes, so they can still be read here.
      co_return FetchedFile{std::move(body), std::move(name), printableKind(keeper.firstBytes())};
    } catch (const KeepFailure& e) {
      prefix = keepFailure;
      failure = e.what();
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  snack(prefix + failure, SnackColor::Red);
  co_return std::nullopt;
}

Task<void> PageFileActions::handOver(std::string url, std::optional<std::string> nombre, Purpose purpose) {
  const std::string prefix = purpose == Purpose::Print ? kNoSePudoImprimir : kNoSePudoCompartir;
  auto file = co_await _bajarArchivoRemoto(std::move(url), std::move(nombre), prefix);
  // None means there is nothing left to say: the fetch has shown its message, or the URL was
  // blank.
  if (!file) co_return;
  std::string failure;
  try {
    if (services_.folders == nullptr) fail("no hay carpeta temporal");
    // The name is checked against the temporary folder before a folder is made for the copy. This
    // is where "." and "..", which nombreDeArchivoPedido returns as they are, get refused.
    const auto folder = services_.folders->temporaryFolder().valueOrThrow();
    (void)fileInside(folder, file->nombre).valueOrThrow();
    OwnFolder own = OwnFolder::create(folder).valueOrThrow();
    const auto copy = own.fileFor(file->nombre).valueOrThrow();
    (void)file->body.keepAs(copy).valueOrThrow();
    // A print request for something the dialog cannot lay out, such as a .docx, or on a system
    // without a printer service, goes to the share sheet instead.
    if (purpose == Purpose::Print && file->printable && services_.printer != nullptr) {
      (void)(co_await services_.printer->printFile(copy, file->nombre, *file->printable)).valueOrThrow();
    } else {
      if (services_.share == nullptr) fail("no hay hoja para compartir en este sistema");
      std::vector<std::filesystem::path> files(1, copy);
      (void)(co_await services_.share->shareFiles(std::move(files), file->nombre, _shareOrigin())).valueOrThrow();
      // Reached once the share call has succeeded; a print or a failed share does not come here.
      own.handedToAnotherProgram();
    }
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  snack(prefix + failure, SnackColor::Red);
}

Task<void> PageFileActions::_imprimirDesdeApp(std::string url, std::optional<std::string> nombre) {
  co_await handOver(std::move(url), std::move(nombre), Purpose::Print);
}

Task<void> PageFileActions::_compartirDesdeApp(std::string url, std::optional<std::string> nombre) {
  co_await handOver(std::move(url), std::move(nombre), Purpose::Share);
}

// Works in two stages. The save dialog comes first; if it is missing, fails or the copy fails, the
// file goes to the documents folder and from there to the share sheet.
Task<void> PageFileActions::_descargarDesdeApp(std::string url, std::optional<std::string> nombre) {
  auto file = co_await _bajarArchivoRemoto(std::move(url), std::move(nombre));
  if (!file) co_return;
  std::string failure;
  try {
    if (services_.fileDialogs == nullptr) fail("no hay diálogo para guardar archivos");
    const auto chosen = (co_await services_.fileDialogs->saveFile(kGuardarComo, file->nombre)).valueOrThrow();
    // Cancelling the dialog is a choice, not a failure, so it ends here without a message or the
    // fallback.
    if (!chosen || isBlank(chosen->string())) co_return;
    (void)copyFileReplacing(file->body.path(), *chosen).valueOrThrow();
    snack("Guardado: " + file->nombre, SnackColor::Green);
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The first failure is only logged. If the fallback fails too, its reason replaces this one in
  // the message shown.
  debugLog("Guardar como falló (" + failure + ") -> respaldo");
  try {
    if (services_.folders == nullptr) fail("no hay carpeta de documentos");
    const auto folder = services_.folders->documentsFolder().valueOrThrow();
    // Nobody chose to replace anything there.
    const auto copy = copyFileAsNew(file->body.path(), folder, file->nombre).valueOrThrow();
    if (services_.share == nullptr) fail("no hay hoja para compartir en este sistema");
    std::vector<std::filesystem::path> files(1, copy);
    (void)(co_await services_.share->shareFiles(std::move(files), file->nombre, _shareOrigin())).valueOrThrow();
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  snack(kNoSePudoDescargarArchivo + failure, SnackColor::Red);
}

// Lets no exception out, since it is evaluated as an argument of the share calls, where a throw
// would turn a missing position into a failed share. A box without width or height counts as none.
std::optional<ShareOrigin> PageFileActions::_shareOrigin() {
  try {
    const auto box = hooks_.screenBox ? hooks_.screenBox() : std::nullopt;
    if (!box || box->width <= 0 || box->height <= 0) return std::nullopt;
    return box;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace orvia
