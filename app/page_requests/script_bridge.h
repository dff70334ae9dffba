// What the platform's pages may ask of the app by name: share, save or
// print a file, and start, stop or query location tracking, which goes on
// to the native channel. Only pages of the platform's own hosts are heard.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/browser_view.h"
#include "app/platform/page_file_action.h"
#include "app/platform/services.h"
#include "app/platform/task.h"

namespace orvia {

inline constexpr const char* kNativeChannel = "app.orviaaula.apps/nativo";

class ScriptBridge {
 public:
  struct Dependencies {
    // Whether pages served from this host may call the app.
    std::function<bool(const std::string& host)> isPlatformHost;
    // None: no native side (every call fails, as it does on the desktop).
    MethodChannel* nativeChannel = nullptr;
    // Starts a file action without waiting for it; `tab` names the view
    // that asked.
    std::function<void(PageFileAction, std::string url, std::optional<std::string> name, const void* tab)>
        startFileAction;
    // Frames are heard on https, or on this URL's own scheme (a platform
    // that runs without TLS, such as a local one).
    std::string baseUrl;
  };

  explicit ScriptBridge(Dependencies deps) : deps_(std::move(deps)) {}

  // "ORVIACompartir", "ORVIADescargar", "ORVIAImprimir" and "RIDIROZI", in
  // this order, on the view. The handlers use the view for its page.
  void registerHandlers(BrowserViewController& view);

  // The handlers, as the view calls them; each answers JSON.
  Task<std::string> fileHandler(PageFileAction action, std::string name, ScriptCall call, const void* tab);
  Task<std::string> locationHandler(BrowserViewController& view, ScriptCall call);

  // Whether a frame of this origin ("scheme://host[:port]") may call: a
  // platform host's, on https or on the base URL's scheme.
  bool callerAllowed(const std::string& origin) const;

 private:
  Dependencies deps_;
};

// A call on the native channel; without a channel it fails as a channel
// that nothing answers does.
Task<Result<std::string>> invokeNative(MethodChannel* channel, std::string method, std::string argumentsJson);

// The stop call that a tab sends when it loads a sign-in or sign-out page.
Task<void> stopTracking(MethodChannel* channel);

// An argument as text: a text as it is, a number as its digits, anything
// else as its JSON; a missing or null one is the empty text.
std::string argumentText(const std::vector<std::string>& argumentsJson, std::size_t index);

}  // namespace orvia
