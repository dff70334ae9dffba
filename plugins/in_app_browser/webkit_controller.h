// The controller the app holds for one WebKit view. It holds the view's
// record weakly: it outlives the view, and then every call fails.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

#include "app/platform/browser_view.h"

namespace orvia::webkit::detail {

class ViewCore;

class WebKitController final : public BrowserViewController {
 public:
  explicit WebKitController(std::weak_ptr<ViewCore> core) : core_(std::move(core)) {}
  Task<Status> loadUrl(std::string url, Headers headers) override;
  Task<Status> reload() override;
  Task<Status> goBack() override;
  Task<Status> goForward() override;
  Task<bool> canGoBack() override;
  Task<bool> canGoForward() override;
  Task<std::optional<std::string>> currentUrl() override;
  Task<Result<ScriptValue>> runScript(std::string script) override;
  void addScriptHandler(std::string name, ScriptHandler handler) override;
  Task<Status> pauseTimers() override;
  Task<Result<double>> zoomLevel() override;
  Task<Status> setZoomLevel(double level) override;
  // Find in page lives with the rest of it, in page_find.cpp.
  Task<Result<int>> findText(std::string text) override;
  Task<Result<int>> findNext() override;
  Task<Result<int>> findPrevious() override;
  Task<Status> findFinish() override;

 private:
  std::weak_ptr<ViewCore> core_;
};

// What every call answers once the view has gone.
Error viewGone();

// Runs a script in the view's main frame, in `world` (null: the page's own).
Task<Result<ScriptValue>> evaluateScript(WebKitWebView* view, std::string script, const char* world);

}  // namespace orvia::webkit::detail
