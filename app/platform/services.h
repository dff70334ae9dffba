// The platform services the app uses besides the browser view. Each is an
// interface the app owns; adapters implement them, tests give fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/browser_view.h"
#include "app/platform/desktop_notifier.h"
#include "app/platform/result.h"
#include "app/platform/task.h"
#include "app/platform/user_feedback.h"

namespace orvia {

struct PackageInfo {
  std::string appName;
  std::string packageName;
  std::string version;
  std::string buildNumber;
};

class PackageInfoSource {
 public:
  virtual ~PackageInfoSource() = default;
  virtual Task<Result<PackageInfo>> load() = 0;
};

// Text values by key; the store's own file format and place.
class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;
  virtual Task<Result<std::optional<std::string>>> getString(std::string key) = 0;
  virtual Task<Status> setString(std::string key, std::string value) = 0;
};

class FolderLocator {
 public:
  virtual ~FolderLocator() = default;
  // A folder private to the user, created if needed.
  virtual Result<std::filesystem::path> temporaryFolder() = 0;
  virtual Result<std::filesystem::path> documentsFolder() = 0;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen path, or none when the user cancelled.
  virtual Task<Result<std::optional<std::filesystem::path>>> saveFile(std::string title, std::string suggestedName) = 0;
};

// Where a share request comes from on the screen, in the app's logical
// coordinates (some share sheets point at it).
struct ShareOrigin {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  // Completes when the sheet has closed; an error when the system offers
  // none or it failed.
  virtual Task<Status> shareFiles(std::vector<std::filesystem::path> files, std::string subject,
                                  std::optional<ShareOrigin> origin) = 0;
};

// What the print dialog can lay out itself.
enum class PrintableKind { Pdf, Image };

// The system's print dialog, with its preview, for a file the app has
// fetched.
class FilePrinter {
 public:
  virtual ~FilePrinter() = default;
  // Completes when the dialog, and the job it started, have ended; a
  // cancelled dialog is no failure.
  virtual Task<Status> printFile(std::filesystem::path file, std::string title, PrintableKind kind) = 0;
};

// Push messaging: the device's token for notifications.
class PushMessaging {
 public:
  virtual ~PushMessaging() = default;
  virtual Task<Result<std::string>> getToken() = 0;
};

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual Task<bool> canLaunch(std::string url) = 0;
  virtual Task<Status> launch(std::string url) = 0;
};

// Starts what the caller has already opened and checked: the descriptor, not
// the path, names the file, so nothing swapped in at the path meanwhile runs.
// `file` is the file's path, for messages and as the program's name.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program behind `program` as its own process, without a shell
  // or arguments.
  virtual Status startExecutable(int program, const std::filesystem::path& file) = 0;
  // Opens the document behind `document` with the desktop's default handler.
  virtual Status openWithDefaultHandler(int document, const std::filesystem::path& file) = 0;
};

class MethodChannel {
 public:
  virtual ~MethodChannel() = default;
  virtual Task<Result<std::string>> invoke(std::string method, std::string argumentsJson) = 0;
};

struct HttpRequest {
  enum class Method { Get, Head, Post };
  Method method = Method::Get;
  std::string url;
  Headers headers;
  std::string body;
  // Each limit is separate; none set means no limit at all.
  std::optional<Millis> headTimeout;   // until the response head has arrived
  std::optional<Millis> bodyTimeout;   // from the head to the end of the body
  std::optional<Millis> totalTimeout;  // the whole exchange, body included
  std::optional<Millis> idleTimeout;   // no bytes at all for this long, head or body
  // Redirects are followed; with NeverToHttp one from https to http ends the
  // exchange, which would otherwise leave the secured channel mid-way. With
  // Return a redirect is the answer, for a caller that follows it itself:
  // the client would carry the first URL's headers, its "Cookie" included,
  // to whatever host the redirect names.
  enum class Redirects { Follow, NeverToHttp, Return };
  Redirects redirects = Redirects::Follow;
};

struct HttpResponse {
  int status = 0;
  Headers headers;  // names lower-cased

  // The header's value, or none.
  std::optional<std::string> header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
  // Content-Length when the response gives a valid one.
  std::optional<std::int64_t> contentLength() const;
};

class HttpClient {
 public:
  using ChunkSink = std::function<bool(const HttpResponse&, std::string_view chunk)>;
  virtual ~HttpClient() = default;
  // Every call is a fresh client of its own, closed when the call ends.
  // Streams the body to `onChunk` as it arrives, one call per chunk; a false
  // answer from it stops the transfer (the result is then still the head).
  virtual Task<Result<HttpResponse>> send(HttpRequest request, ChunkSink onChunk) = 0;
};

// Collects a whole body of at most `limit` bytes (for small documents).
struct BodyCollector {
  std::string body;
  std::size_t limit;
  bool overflow = false;
  HttpClient::ChunkSink sink() {
    return [this](const HttpResponse&, std::string_view chunk) {
      if (body.size() + chunk.size() > limit) {
        overflow = true;
        return false;
      }
      body.append(chunk);
      return true;
    };
  }
};

// Checks a downloaded file against its detached signature before it may run.
class InstallerVerifier {
 public:
  virtual ~InstallerVerifier() = default;
  // When `signature` is a valid signature by the configured publisher of the
  // bytes behind the open descriptor `file` (read from its start, whatever
  // its offset), the signature's trusted comment, exactly as signed;
  // otherwise the reason.
  virtual Result<std::string> verify(int file, std::string_view signature) = 0;
};

// Everything the app found at start; a missing service is null and the
// feature that needs it reports its own failure.
struct PlatformServices {
  BrowserViewFactory* browserViews = nullptr;
  CookieStore* cookies = nullptr;
  PackageInfoSource* packageInfo = nullptr;
  PreferencesStore* preferences = nullptr;
  FolderLocator* folders = nullptr;
  FileDialogs* fileDialogs = nullptr;
  ShareSheet* share = nullptr;
  FilePrinter* printer = nullptr;
  PushMessaging* push = nullptr;
  UrlLauncher* urlLauncher = nullptr;
  ProcessLauncher* processes = nullptr;
  MethodChannel* nativeChannel = nullptr;
  HttpClient* http = nullptr;
  InstallerVerifier* installerVerifier = nullptr;
  SnackBar* snacks = nullptr;
  ProgressDialogs* progressDialogs = nullptr;
  PermissionPrompt* permissionPrompt = nullptr;
  DesktopNotifier* notifier = nullptr;
};

}  // namespace orvia
