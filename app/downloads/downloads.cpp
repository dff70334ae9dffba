/*
 * Decides whether a URL leads to a file, fetches it into a folder of its own under the temporary
 * folder, and then lets the user save a copy elsewhere. Downloads is a thin front: the work runs
 * in coroutines that hold a shared pointer to the common state, so they can finish after the
 * object is gone. A second route serves files written by the engine, which asks for a path first
 * and later either offers or discards it. Errors inside the coroutines travel as exceptions up to
 * one catch, which turns them into text for the log or a snack. The screen may vanish during any
 * wait, so it is checked again before it is used.
 */
#include "app/downloads/downloads.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/downloads/app_request.h"
#include "app/downloads/download_detection.h"
#include "app/downloads/download_files.h"
#include "app/downloads/file_naming.h"
#include "app/platform/file_names.h"
#include "app/platform/url.h"
#include "app/platform/log.h"

namespace orvia {

namespace {

constexpr Millis kProbeHeadLimit{15'000};
constexpr Millis kDownloadHeadLimit{120'000};
constexpr Millis kDownloadBodyLimit{120'000};
constexpr Millis kDuplicateWindow{10'000};
// Cached in place of a content type, so that a known page is answered without another HEAD
// request.
constexpr const char* kPageMark = "html";

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// The unsigned char parameter is needed because isspace is undefined for negative values, which
// UTF-8 bytes can be as plain char. Empty text counts as blank.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

namespace detail {

struct DownloadsShared {
  DownloadsShared(Executor& e, const PlatformServices& s, Downloads::ScreenHooks h)
      : executor(e), services(s), hooks(std::move(h)) {}

  // Held by reference, so the executor must outlive every coroutine that shares this state; the
  // services are copied.
  Executor& executor;
  PlatformServices services;
  Downloads::ScreenHooks hooks;
  std::map<std::string, std::string> contentTypeCache;  // by the URL text exactly as given
  std::map<std::string, Clock::time_point> recentDownloads;
  // The own folders of files the engine is writing or that wait for their
  // offer, by the file's path.
  std::map<std::filesystem::path, OwnFolder> engineFolders;

  // An unset hook counts as no screen.
  bool attached() const { return hooks.attached && hooks.attached(); }
  void snack(std::string text, SnackColor color) const {
    if (services.snacks != nullptr) services.snacks->showSnack(std::move(text), color);
  }
};

}  // namespace detail

namespace {

using SharedPtr = std::shared_ptr<detail::DownloadsShared>;

// Gives nothing for a page, or for a URL without scheme or host, and otherwise a string that marks
// the URL as a file. The parameters are taken by value because the frame outlives the call that
// starts it.
Task<std::optional<std::string>> probe(SharedPtr s, std::string url) {
  if (auto it = s->contentTypeCache.find(url); it != s->contentTypeCache.end()) {
    if (it->second == kPageMark) co_return std::nullopt;
    co_return it->second;
  }
  if (esUrlDescargable(url)) {
    s->contentTypeCache[url] = "descargable";
    co_return "descargable";
  }
  std::string failure;
  try {
    const UrlParts parts = parseUrlStrict(url).valueOrThrow();
    if (parts.scheme.empty() || parts.host.empty()) co_return std::nullopt;
    if (s->services.http == nullptr) fail("no hay cliente HTTP");
    HttpRequest request = appRequest(HttpRequest::Method::Head, url);
    request.headTimeout = kProbeHeadLimit;
    // A named task, not a temporary of the co_await (see sendAppRequest).
    auto probing = sendAppRequest(
        *s->services.http, std::move(request), [](const HttpResponse&, std::string_view) { return true; },
        s->services.cookies, s->hooks.activeTabHasController);
    const HttpResponse response = (co_await std::move(probing)).valueOrThrow();
    // Lowercase and a substring search, so "Text/HTML; charset=utf-8" is still seen as a page. A
    // missing header gives an empty type, which counts as a page too.
    const std::string type = asciiLower(response.header("content-type").value_or(""));
    if (!type.empty() && type.find("text/html") == std::string::npos) {
      s->contentTypeCache[url] = type;
      debugLog("🔍 HEAD " + url + " -> " + type + " => descargable");
      co_return type;
    }
    s->contentTypeCache[url] = kPageMark;
    debugLog("🔍 HEAD " + url + " -> " + type + " => html");
    co_return std::nullopt;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  debugLog("⚠️ HEAD falló para " + url + ": " + failure);
  // Not cached, so the next probe of this URL asks the server again; and not empty, so a failed
  // request is not mistaken for a page.
  co_return "desconocido";
}

// A complete file in its own folder; the folder leaves it in the temporary
// folder when it goes.
struct KeptFile {
  OwnFolder folder;
  // Lies inside `folder`, so use it while that object lives.
  std::filesystem::path path;
};

// Takes the body as it arrives: at the first bytes of a 200 answer it names
// the file and opens a partial copy in the temporary folder; a failure stops
// the transfer and is kept for the caller.
class Receiver {
 public:
  Receiver(const detail::DownloadsShared& shared, const std::string& url, const std::optional<std::string>& kind,
           ProgressHandle* progress)
      : shared_(shared), url_(url), kind_(kind), progress_(progress) {}

  // Nothing may escape into the transfer that calls this, hence noexcept and both catches: false
  // stops the transfer and the reason stays in `error_`.
  bool take(const HttpResponse& head, std::string_view chunk) noexcept {
    try {
      // A status other than 200 leaves `error_` empty, because download reports the status itself.
      // Once an error is recorded, later chunks are refused.
      if (head.status != 200 || !error_.empty()) return false;
      if (!file_ && !begin(head)) return false;
      if (auto written = file_->append(chunk); !written) {
        error_ = written.error();
        return false;
      }
      if (progress_ != nullptr) progress_->progress(file_->size(), total_);
      return true;
    } catch (const std::exception& e) {
      error_ = e.what();
    } catch (...) {
      error_ = "error al recibir el archivo";
    }
    return false;
  }

  // After the exchange: the complete copy under its final name, in its own
  // folder.
  KeptFile finish(const HttpResponse& response) {
    if (!error_.empty()) fail(error_);
    // An empty body brings no chunk, so the file is opened here and an empty answer still gives an
    // empty file.
    if (!file_ && !begin(response)) fail(error_);
    // With a known length of 1000 and 700 bytes received, this fails instead of keeping a cut
    // file. Without a length there is nothing to compare.
    if (total_ && file_->size() != *total_)
      fail("la descarga se cortó: llegaron " + std::to_string(file_->size()) + " de " + std::to_string(*total_) +
           " bytes");
    (void)file_->keepAs(target_).valueOrThrow();
    return KeptFile{std::move(*own_), target_};
  }

 private:
  bool begin(const HttpResponse& head) {
    try {
      if (shared_.services.folders == nullptr) fail("no hay carpeta temporal");
      const std::filesystem::path folder = shared_.services.folders->temporaryFolder().valueOrThrow();
      const std::string name = nombreDeDescarga(url_, kind_, head.headers).valueOrThrow();
      (void)fileInside(folder, name).valueOrThrow();
      own_.emplace(OwnFolder::create(folder).valueOrThrow());
      target_ = own_->fileFor(name).valueOrThrow();
      // Created in the same folder as `target_`, so keeping it is a rename and not a second copy.
      file_.emplace(PartialFile::create(own_->path(), PartialFile::Access::OwnerOnly).valueOrThrow());
      total_ = head.contentLength();
      return true;
    } catch (const std::exception& e) {
      error_ = e.what();
      return false;
    }
  }

  const detail::DownloadsShared& shared_;
  // The URL and the kind are references into download's coroutine frame, which holds the receiver
  // as well.
  const std::string& url_;
  const std::optional<std::string>& kind_;
  ProgressHandle* progress_;
  std::optional<OwnFolder> own_;  // before the file, which goes first
  std::optional<PartialFile> file_;
  std::filesystem::path target_;
  std::optional<std::int64_t> total_;
  std::string error_;
};

// The save-file dialog and the chosen copy; the temporary copy stays.
Task<void> offer(SharedPtr s, std::filesystem::path copy) {
  std::optional<std::string> failure;
  std::optional<std::string> savedName;
  try {
    if (s->services.fileDialogs == nullptr) fail("no hay diálogo para guardar archivos");
    auto chosen = (co_await s->services.fileDialogs->saveFile(kGuardarComo, pathText(copy.filename()))).valueOrThrow();
    // No choice or a blank path sets neither result: no snack appears, but the tab is still
    // reloaded below.
    if (chosen && !isBlank(pathText(*chosen))) {
      (void)copyFileReplacing(copy, *chosen).valueOrThrow();
      savedName = pathText(chosen->filename());
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) debugLog("Guardar como falló (" + *failure + ") -> se deja en Temp");
  // The screen may have gone while the dialog was open. The failure is logged before this check,
  // so it is recorded either way.
  if (!s->attached()) co_return;
  if (failure) {
    s->snack("No se pudo guardar: " + *failure, SnackColor::Red);
  } else if (savedName) {
    s->snack("Guardado: " + *savedName, SnackColor::Green);
  }
  if (s->hooks.reloadActiveTab) s->hooks.reloadActiveTab();
}

Task<void> download(SharedPtr s, std::string url, std::optional<std::string> kind) {
  // Declared outside the try block, so it outlives the receiver, which keeps a plain pointer to
  // it.
  std::unique_ptr<ProgressHandle> progress;
  std::optional<KeptFile> copy;
  std::optional<std::string> failure;
  try {
    (void)parseUrlStrict(url).valueOrThrow();
    if (s->attached() && s->services.progressDialogs != nullptr)
      progress = s->services.progressDialogs->open(kDescargando);
    if (s->services.http == nullptr) fail("no hay cliente HTTP");
    HttpRequest request = appRequest(HttpRequest::Method::Get, url);
    request.headTimeout = kDownloadHeadLimit;
    request.bodyTimeout = kDownloadBodyLimit;
    // Lives in the frame until the transfer ends, which the callback's reference relies on. On
    // failure, leaving the try block destroys it and with it any partial file.
    Receiver receiver(*s, url, kind, progress.get());
    auto fetching = sendAppRequest(
        *s->services.http, std::move(request),
        [&receiver](const HttpResponse& head, std::string_view chunk) { return receiver.take(head, chunk); },
        s->services.cookies, s->hooks.activeTabHasController);
    const HttpResponse response = (co_await std::move(fetching)).valueOrThrow();
    if (response.status != 200) fail("Exception: HTTP " + std::to_string(response.status));
    copy.emplace(receiver.finish(response));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    if (s->attached()) {
      if (progress) progress->close();
      s->snack("❌ Error al descargar: " + *failure, SnackColor::Red);
    }
    co_return;
  }
  // Without a screen there is no offer: `copy` ends with the frame and its folder leaves the file
  // in the temporary folder.
  if (!s->attached()) co_return;
  if (progress) progress->close();
  progress.reset();
  co_await offer(s, copy->path);
}

// `own` lives as long as the offer, so the file stays this offer's own.
Task<void> offerEngineFile(SharedPtr s, [[maybe_unused]] std::optional<OwnFolder> own, std::filesystem::path copy) {
  co_await offer(std::move(s), std::move(copy));
}

}  // namespace

Downloads::Downloads(Executor& executor, const PlatformServices& services, ScreenHooks hooks)
    : shared_(std::make_shared<detail::DownloadsShared>(executor, services, std::move(hooks))), tasks_(executor) {}

Downloads::~Downloads() = default;

bool Downloads::_esUrlDescargable(const std::string& url) const { return esUrlDescargable(url); }

bool Downloads::_pareceGeneradorArchivos(const std::string& url) { return pareceGeneradorArchivos(url); }

// The frame keeps the shared state, so a probe that outlives this object
// still finishes safely.
Task<std::optional<std::string>> Downloads::_obtenerContentType(std::string url) {
  return probe(shared_, std::move(url));
}

// The window runs on the monotonic clock: setting the wall clock back must
// not block a URL for the time it was moved.
bool Downloads::_descargaDuplicada(const std::string& url) {
  const Clock::time_point now = shared_->executor.now();
  // Pruning comes first, so any entry still found is at most 10 seconds old, and the map does not
  // grow with old URLs. A repeat does not renew the time: after a request at 0 s, one at 6 s is a
  // duplicate and one at 11 s is accepted.
  std::erase_if(shared_->recentDownloads, [&](const auto& entry) { return now - entry.second > kDuplicateWindow; });
  if (shared_->recentDownloads.contains(url)) return true;
  shared_->recentDownloads.emplace(url, now);
  return false;
}

// Starts the download without waiting for it; descargar gives the same work as a task to await.
// Neither consults _descargaDuplicada, so that check is the caller's.
void Downloads::_descargarArchivo(std::string url, std::optional<std::string> kind) {
  tasks_.spawn(descargar(std::move(url), std::move(kind)), "_descargarArchivo");
}

Task<void> Downloads::descargar(std::string url, std::optional<std::string> kind) {
  return download(shared_, std::move(url), std::move(kind));
}

void Downloads::_showSnack(std::string text, SnackColor color) { shared_->snack(std::move(text), color); }

Result<std::filesystem::path> Downloads::temporaryPathFor(std::string proposedName, std::string contentType) {
  if (shared_->services.folders == nullptr) return Error{"no hay carpeta temporal"};
  auto folder = shared_->services.folders->temporaryFolder();
  if (!folder) return Error{folder.error()};
  const std::string name = completarNombre(std::move(proposedName), asciiLower(contentType));
  // The name is checked before a folder is created for it, so a refused name leaves nothing on
  // disk.
  if (auto checked = fileInside(folder.value(), name); !checked) return checked;
  auto own = OwnFolder::create(folder.value());
  if (!own) return Error{own.error()};
  auto path = own.value().fileFor(name);
  if (!path) return path;
  // Keeps the folder alive after this call, as its destructor would otherwise take it away before
  // the engine writes. The returned path is the key with which ofrecerArchivo or
  // discardTemporaryPath finds it again.
  shared_->engineFolders.emplace(path.value(), std::move(own.value()));
  return path;
}

void Downloads::ofrecerArchivo(std::filesystem::path temporaryCopy) {
  std::optional<OwnFolder> own;
  // Taken out of the map before the screen is checked, so the folder is released even when no
  // offer follows. A path that is not in the map is still offered, just without an own folder.
  if (auto node = shared_->engineFolders.extract(temporaryCopy)) own.emplace(std::move(node.mapped()));
  if (!shared_->attached()) return;
  tasks_.spawn(offerEngineFile(shared_, std::move(own), std::move(temporaryCopy)), "ofrecerArchivo");
}

void Downloads::discardTemporaryPath(const std::filesystem::path& path) {
  std::error_code ignored;
  // The file goes before its folder: the folder's destructor moves a file it still finds into the
  // temporary folder, where a discarded one would then remain.
  std::filesystem::remove(path, ignored);
  shared_->engineFolders.erase(path);
}

// Reports only; the file and its folder stay until discardTemporaryPath is called.
void Downloads::reportDownloadError(const std::string& error) {
  if (shared_->attached()) shared_->snack("❌ Error al descargar: " + error, SnackColor::Red);
}

}  // namespace orvia
