/*
 * Reads the version document and, for a forced update, runs the dialog through download, signature
 * check and start of the installer, then ends the app. check() leaves the release it read in
 * checked_, the dialog copies it to installing_ when the versions agree, and verifyAndStart
 * compares the signature's comment with it. A check therefore has to come before the dialog, or no
 * installer is started. Failures end as "no update" in check() and as the error face in the
 * dialog.
 */
#include "app/update/version_checker.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/platform/http_text.h"
#include "app/platform/log.h"
#include "app/platform/text.h"
#include "app/update/installer.h"

namespace orvia {
namespace {

constexpr std::size_t kDocumentLimit = 1 << 20;
constexpr std::size_t kSignatureLimit = std::size_t{64} * 1024;
constexpr Millis kManualLaunchWait{5000};

// Call it only where a try block of this file is waiting: check() has its own, and what
// fetchSignature throws passes through co_await into the one of _descargarYEjecutar.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

VersionCheckResult noUpdate(std::string latestVersion) {
  VersionCheckResult r;
  r.latestVersion = std::move(latestVersion);
  return r;
}

// What the dialog shows and whether its download has been started.
struct DialogState {
  UpdateDialogFace face;
  bool startPending = true;
  std::shared_ptr<UpdateDialogView> view;

  // The view is null until open() has returned, so reports are dropped rather than drawn before
  // then.
  bool attached() const { return view != nullptr && view->attached(); }
  void redraw() const {
    if (attached()) view->render(face);
  }
};

}  // namespace

// deps_ is declared before tasks_, so it is already built when tasks_ takes the executor from it.
VersionChecker::VersionChecker(Dependencies deps) : deps_(std::move(deps)), tasks_(deps_.executor) {}

std::string VersionChecker::_formatBytes(std::int64_t n) { return formatBytes(n); }

Task<VersionCheckResult> VersionChecker::check() {
  // Forgotten first, so that a check that fails leaves no release of an earlier one for the dialog
  // to install.
  checked_.reset();
  try {
    if (deps_.services.packageInfo == nullptr) fail("no hay información del paquete");
    if (deps_.services.http == nullptr) fail("no hay cliente HTTP");
    const PackageInfo info = (co_await deps_.services.packageInfo->load()).valueOrThrow();
    const Release installed{info.version, parseBuildNumber(info.buildNumber)};

    HttpRequest request;
    request.url = deps_.baseUrl + kVersionPath;
    request.totalTimeout = kVersionTimeout;
    request.redirects = HttpRequest::Redirects::NeverToHttp;
    BodyCollector body{{}, kDocumentLimit};
    const HttpResponse response = (co_await deps_.services.http->send(request, body.sink())).valueOrThrow();
    // An HTTP error is not logged and answers with the installed version; an exception is logged
    // and answers with an empty one. The status is looked at first, so an oversized error page
    // counts as the former.
    if (response.status != 200) co_return noUpdate(installed.version);
    if (body.overflow) fail("el documento de versión es demasiado grande");
    const std::string text = decodeBody(body.body, response.header("content-type").value_or("")).valueOrThrow();
    VersionDocument document = readVersionDocument(text, installed, deps_.platform).valueOrThrow();
    // Stored only after every step above has succeeded.
    checked_ = std::move(document.latest);
    co_return std::move(document.answer);
  } catch (const std::exception& e) {
    debugLog(std::string("⚠️ Error chequeando versión: ") + e.what());
  }
  co_return noUpdate("");
}

Task<void> VersionChecker::showUpdateDialog(std::string latestVersion, std::optional<std::string> message,
                                            std::optional<std::string> downloadUrl) {
  VersionCheckResult result;
  result.hasUpdate = true;
  result.forceUpdate = true;
  result.latestVersion = std::move(latestVersion);
  result.message = std::move(message);
  result.downloadUrl = std::move(downloadUrl);
  co_await _showDesktopDownloadDialog(std::move(result));
}

Task<void> VersionChecker::_showDesktopDownloadDialog(VersionCheckResult result) {
  if (deps_.dialogs == nullptr) {
    debugLog("⚠️ No se puede mostrar el diálogo de actualización");
    co_return;
  }
  installing_.reset();
  // Only the version is compared, and the build comes along with the copy. If the check read 5.2.0
  // build 60, a dialog for "5.2.0" expects build 60, while one for "5.3.0" leaves installing_
  // empty and verifyAndStart refuses.
  if (checked_ && checked_->version == result.latestVersion) installing_ = checked_;
  // Shared by the callbacks, which can run after this coroutine has ended: the exit timer does
  // when the dialog closes early.
  auto state = std::make_shared<DialogState>();
  Async<Unit> closed;
  const std::optional<std::string> url = result.downloadUrl;
  Executor* executor = &deps_.executor;
  const auto exitProcess = deps_.exitProcess;

  auto manualDownload = [this, url, exitProcess] {
    // Without a URL that passes the check, or without a launcher, the button just ends the app.
    if (url && checkDownloadUrl(*url) && deps_.services.urlLauncher != nullptr) {
      // Leave only once the desktop has taken the URL, or the browser may
      // never start; a desktop that does not answer is not waited for long.
      tasks_.spawn(
          [](UrlLauncher& launcher, std::string target, std::function<void(int)> leave) -> Task<void> {
            (void)co_await launcher.launch(std::move(target));
            // Runs whatever the launcher answered, since the dialog offers no other way out.
            leave(0);
          }(*deps_.services.urlLauncher, *url, exitProcess),
          "launchUrl");
      // Whichever comes first ends the app: an answer after 1 s leaves then, no answer leaves
      // after 5 s.
      deps_.executor.postAfter(kManualLaunchWait, [exitProcess] { exitProcess(0); });
      return;
    }
    exitProcess(0);
  };
  state->view = deps_.dialogs->open(state->face, std::move(manualDownload),
                                    [done = closed.resolver()]() mutable { done.resolve(Unit{}); });

  auto onProgress = [state](double value, std::string text) {
    if (!state->attached()) return;
    state->face.progress = value;
    state->face.percent = percentText(value);
    state->face.status = std::move(text);
    state->redraw();
  };
  auto onError = [state](std::string text) {
    if (!state->attached()) return;
    state->face.failed = true;
    state->face.status = "Error: " + text;
    state->redraw();
  };
  auto onComplete = [state, executor, exitProcess] {
    if (state->attached()) {
      state->face.status = "Instalador lanzado. Una vez instalado, abre ORVIA de nuevo.";
      state->redraw();
    }
    // Ends the app even when the dialog has gone meanwhile.
    executor->postAfter(kExitAfterLaunch, [state, exitProcess] {
      // Asked again because the dialog can go during the 3 s wait.
      if (state->attached()) state->view->close();
      exitProcess(0);
    });
  };
  if (state->startPending && !state->face.failed) {
    state->startPending = false;
    // Spawned rather than awaited, so this coroutine ends with the dialog and not with the
    // download. A missing URL becomes an empty one, which the task reports as an error.
    tasks_.spawn(
        _descargarYEjecutar(std::move(onComplete), std::move(onError), std::move(onProgress), url.value_or("")),
        "_descargarYEjecutar");
  }
  co_await std::move(closed);
}

Task<void> VersionChecker::_descargarYEjecutar(CompletionReport onComplete, ErrorReport onError,
                                               ProgressReport onProgress, std::string url) {
  if (url.empty()) {
    onError("URL de descarga vacía");
    co_return;
  }
  std::string failure;
  try {
    if (auto valid = checkDownloadUrl(url); !valid) fail(valid.error());
    onProgress(0.0, "Descargando instalador...");
    if (deps_.services.folders == nullptr) fail("no hay carpeta temporal");
    if (deps_.services.http == nullptr) fail("no hay cliente HTTP");
    const std::filesystem::path folder = deps_.services.folders->temporaryFolder().valueOrThrow();
    const std::filesystem::path path = folder / installerFileName(url);

    // Lives in the coroutine's frame, so the sink's references hold while send() is awaited. A
    // total of -1 means that no length was announced.
    struct Download {
      std::optional<InstallerFile> file;
      std::int64_t received = 0;
      std::int64_t total = -1;
      std::string writeError;
    } download;
    const std::int64_t limit = deps_.maxInstallerBytes;
    const std::string tooLarge = "el instalador supera el tamaño máximo (" + formatBytes(limit) + ")";
    // Returning false stops the transfer. The reason goes into writeError, which is read once
    // send() has returned.
    auto sink = [&download, &path, &onProgress, limit, &tooLarge](const HttpResponse& head, std::string_view chunk) {
      // Keeps the body of an error page off the disk; the status itself is reported after the
      // transfer.
      if (head.status != 200) return false;
      // The announced length is refused at the first chunk, before a file exists. The running
      // count catches a server that announces none or too little. With the default limit of
      // 2147483648 bytes, exactly that many pass and one more does not.
      if (download.received + static_cast<std::int64_t>(chunk.size()) > limit ||
          (!download.file && head.contentLength().value_or(0) > limit)) {
        download.writeError = tooLarge;
        return false;
      }
      if (!download.file) {
        auto created = InstallerFile::create(path);
        if (!created) {
          download.writeError = created.error();
          return false;
        }
        download.file.emplace(std::move(created.value()));
        download.total = head.contentLength().value_or(-1);
      }
      if (auto written = download.file->append(chunk); !written) {
        download.writeError = written.error();
        return false;
      }
      download.received += static_cast<std::int64_t>(chunk.size());
      // 50 of 200 bytes give 0.25 and "25%". Without an announced length there is nothing to
      // divide by, so the bar stays at half and the text counts bytes.
      if (download.total > 0) {
        const double ratio = static_cast<double>(download.received) / static_cast<double>(download.total);
        onProgress(std::clamp(ratio, 0.0, 1.0), "Descargando... " + std::to_string(std::llround(ratio * 100.0)) + "%");
      } else {
        onProgress(0.5, "Descargando... " + formatBytes(download.received));
      }
      return true;
    };
    HttpRequest request;
    request.url = url;
    request.idleTimeout = kDownloadIdleTimeout;
    request.redirects = HttpRequest::Redirects::NeverToHttp;
    const HttpResponse response = (co_await deps_.services.http->send(request, sink)).valueOrThrow();
    if (response.status != 200) {
      onError("HTTP " + std::to_string(response.status));
      co_return;
    }
    if (!download.writeError.empty()) fail(download.writeError);
    // A 200 without a body never reached the creation in the sink, and finish() needs a file.
    if (!download.file) download.file.emplace(InstallerFile::create(path).valueOrThrow());
    // From here on the installer is this sealed copy: what is checked is
    // started, whatever is written to the file on disk meanwhile.
    const UniqueFd installer = download.file->finish().valueOrThrow();

    onProgress(1.0, "Descarga completada. Iniciando instalador...");
    onProgress(1.0, "Ejecutando instalador...");

    // The installer stays open during this wait, and the same descriptor is then checked and
    // started.
    const std::string signature = co_await fetchSignature(signatureUrl(url));
    (void)verifyAndStart(installer.get(), path, signature, url).valueOrThrow();
    onComplete();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) onError(failure);
}

// Uses http without a test of its own: the caller has already refused a null one.
Task<std::string> VersionChecker::fetchSignature(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.idleTimeout = kDownloadIdleTimeout;
  request.redirects = HttpRequest::Redirects::NeverToHttp;
  BodyCollector body{{}, kSignatureLimit};
  auto response = co_await deps_.services.http->send(request, body.sink());
  if (!response) fail("no se pudo descargar la firma del instalador: " + response.error());
  if (response.value().status != 200)
    fail("el instalador no tiene firma (HTTP " + std::to_string(response.value().status) + ")");
  if (body.overflow) fail("la firma del instalador no es válida");
  co_return std::move(body.body);
}

// Every refusal returns before processes is used, so nothing starts unless the signature holds and
// names the expected release. The check reads the open file and not the path, which may lead to
// other content by now.
Status VersionChecker::verifyAndStart(int file, const std::filesystem::path& path, const std::string& signature,
                                      std::string_view url) {
  if (deps_.services.installerVerifier == nullptr) return Error{"no se puede verificar la firma del instalador"};
  auto comment = deps_.services.installerVerifier->verify(file, signature);
  if (!comment) return Error{comment.error()};
  // A valid signature of another release (an older installer, say) is no
  // reason to start it.
  if (!installing_) return Error{"no se sabe qué versión del instalador se espera"};
  // Compared as a whole, for example "orvia 5.2.0+60 orvia-setup.sh"; the same version with build
  // 59 is refused.
  if (comment.value() != releaseComment(installing_->version, installing_->build, publishedFileName(url)))
    return Error{"la firma es de otra versión del instalador (" + comment.value() + ")"};
  if (deps_.services.processes == nullptr) return Error{"no se puede iniciar el instalador"};
  return isProgram(file) ? deps_.services.processes->startExecutable(file, path)
                         : deps_.services.processes->openWithDefaultHandler(file, path);
}

}  // namespace orvia
