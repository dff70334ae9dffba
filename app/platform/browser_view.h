// What the app needs of an embedded browser view, and nothing more. Adapters
// translate engine signals into these calls and events; every decision is the
// app's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/result.h"
#include "app/platform/task.h"

namespace orvia {

using Headers = std::map<std::string, std::string>;

enum class FrameKind { Main, Sub, Unknown };
// Download: the response is fetched as a file (the view then reports a
// download start and saves nothing itself).
enum class NavigationDecision { Allow, Cancel, Download };
enum class NewWindowHandling { Handled, NotHandled };

class BrowserViewController;

// What the engine knows of a navigation's response, when the decision is
// taken at the response.
struct ResponseInfo {
  int status = 0;
  std::string mimeType;
  std::optional<std::string> contentDisposition;
  bool viewCanShow = true;  // the engine can display this type itself

  // Shown as a page: a type the engine shows and no "attachment" asked for.
  bool showsAsPage() const {
    if (!viewCanShow) return false;
    if (!contentDisposition) return true;
    const auto first = contentDisposition->find_first_not_of(" \t");
    if (first == std::string::npos) return true;
    static constexpr std::string_view kAttachment = "attachment";
    if (contentDisposition->size() - first < kAttachment.size()) return true;
    for (std::size_t i = 0; i < kAttachment.size(); ++i) {
      const char c = (*contentDisposition)[first + i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kAttachment[i]) return true;
    }
    return false;
  }
};

struct NavigationRequest {
  std::string url;
  std::optional<Headers> headers;
  FrameKind frame = FrameKind::Unknown;
  std::string method = "GET";
  bool isRedirect = false;
  bool userGesture = false;
  // The view that asks (a popup's own, never its parent tab's).
  std::shared_ptr<BrowserViewController> controller;
  // Set when the decision is taken at the response.
  std::optional<ResponseInfo> response;
};

// A page asks for a new window (a link with a target, window.open).
struct NewWindowRequest {
  std::string url;  // empty for a blank window
  bool userGesture = false;
  // The security origin of the frame that asked ("null" when opaque, as a
  // sandboxed frame's); empty when the view cannot tell.
  std::string openerOrigin;
};

struct LoadError {
  std::string url;
  FrameKind frame = FrameKind::Unknown;
  std::string description;
};

// A script's completion value, decoded from JSON.
struct ScriptValue {
  enum class Kind { None, Text, Boolean, Other } kind = Kind::None;
  std::string text;  // Text; for Other the JSON itself
  bool boolean = false;
};

// Arguments and answer of a page-script handler, as JSON texts.
struct ScriptCall {
  std::vector<std::string> argumentsJson;
  std::string callerOrigin;
};
using ScriptHandler = std::function<Task<std::string>(ScriptCall)>;

class BrowserViewController {
 public:
  virtual ~BrowserViewController() = default;
  virtual Task<Status> loadUrl(std::string url, Headers headers) = 0;
  virtual Task<Status> reload() = 0;
  virtual Task<Status> goBack() = 0;
  virtual Task<Status> goForward() = 0;
  virtual Task<bool> canGoBack() = 0;
  virtual Task<bool> canGoForward() = 0;
  virtual Task<std::optional<std::string>> currentUrl() = 0;
  virtual Task<Result<ScriptValue>> runScript(std::string script) = 0;
  virtual void addScriptHandler(std::string name, ScriptHandler handler) = 0;
  virtual Task<Status> pauseTimers() = 0;

  // Page zoom, 1.0 being 100 %. The view keeps its level for the pages it
  // loads later. Views without zoom fail these.
  virtual Task<Result<double>> zoomLevel() { co_return Error{"this view has no zoom"}; }
  virtual Task<Status> setZoomLevel(double) { co_return Error{"this view has no zoom"}; }

  // Find in page: case-insensitive, wrapping at the end of the page. Each
  // call answers the number of matches on the page (0: none) once the view
  // has searched; the matches stay highlighted and next/previous select
  // them in turn until findFinish. Views without a find function fail these.
  virtual Task<Result<int>> findText(std::string) { co_return Error{"this view cannot find text"}; }
  virtual Task<Result<int>> findNext() { co_return Error{"this view cannot find text"}; }
  virtual Task<Result<int>> findPrevious() { co_return Error{"this view cannot find text"}; }
  virtual Task<Status> findFinish() { co_return Error{"this view cannot find text"}; }
};

// A page asks for camera, microphone, location or similar.
struct PermissionRequest {
  std::string origin;
  std::vector<std::string> resources;  // "camera", "microphone", "geolocation", ...
};

// A web notification a page raised (the Notification API).
struct PageNotification {
  std::uint64_t id = 0;  // the engine's, unique while the app runs
  // The security origin of the page the view shows. The engine names no
  // frame; it keeps cross-origin frames from notifying by itself.
  std::string origin;
  std::string title;
  std::string body;
  // Tells the page that the user clicked it (its onclick); may be empty.
  std::function<void()> clicked;
};

// A file the page makes itself (blob: and data: URLs), which only the
// engine can fetch: it writes it where the app says, then reports.
struct PageMadeFile {
  std::string url;
  std::string suggestedName;
  std::string mimeType;
};

struct BrowserViewEvents {
  std::function<void(std::shared_ptr<BrowserViewController>)> onCreated;
  std::function<void(const std::string& url)> onLoadStarted;
  std::function<void(BrowserViewController&, const std::optional<std::string>& url)> onLoadFinished;
  std::function<void(const LoadError&)> onLoadError;
  std::function<Task<NavigationDecision>(NavigationRequest)> beforeNavigation;
  std::function<Task<NewWindowHandling>(NewWindowRequest)> onNewWindow;
  std::function<void(const std::string& url)> onDownloadStarted;
  // Where the engine writes such a file; none cancels it.
  std::function<std::optional<std::string>(const PageMadeFile&)> onPageMadeFileDestination;
  // The file is complete at `path`, or failed with `error` (its partial
  // file may be left at `path`).
  std::function<void(const std::string& path, const std::optional<std::string>& error)> onPageMadeFileFinished;
  std::function<void(BrowserViewController&, const std::string& url, bool isReload)> onHistoryUpdated;
  // Answers whether to grant; no handler denies. Script dialogs are not
  // events: the view shows its own.
  std::function<Task<bool>(PermissionRequest)> onPermissionRequest;
  // The engine process behind the page ended (crashed, ran out of memory or
  // was killed); the view shows nothing until it loads again.
  std::function<void(const std::string& reason)> onProcessTerminated;
  // The page raised a notification, or closed one it raised (also when it
  // went away). No handler shows nothing.
  std::function<void(PageNotification)> onNotification;
  std::function<void(std::uint64_t id)> onNotificationClosed;
};

struct BrowserViewConfig {
  std::string userAgent;
  std::string pageScript;  // injected at document start into every frame
};

// One tab's view. `nativeWidget` is what the screen puts on display (a
// GtkWidget* on Linux).
class BrowserView {
 public:
  virtual ~BrowserView() = default;
  virtual void* nativeWidget() = 0;
};

class BrowserViewFactory {
 public:
  virtual ~BrowserViewFactory() = default;
  virtual std::unique_ptr<BrowserView> create(const BrowserViewConfig& config, const std::string& initialUrl,
                                              BrowserViewEvents events) = 0;
};

struct Cookie {
  std::string name;
  std::string value;
};

class CookieStore {
 public:
  virtual ~CookieStore() = default;
  virtual Task<Result<std::vector<Cookie>>> cookiesFor(std::string url) = 0;
};

}  // namespace orvia
