// Fakes of the browser view for logic tests: a controller that records what
// the app asks of a view, and a factory whose views the test drives by
// firing their events.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/platform/browser_view.h"
#include "app/platform/task.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia::testing {

// Records what the app asks of a view; answers from its fields.
class FakeBrowserController final : public BrowserViewController {
 public:
  std::vector<std::string> calls;    // "load <url>", "reload", "back", ...
  std::vector<Headers> loadHeaders;  // one per "load" call
  std::optional<std::string> current;
  bool failNextOperation = false;
  bool back = false;
  bool forward = false;
  // Answers of runScript by exact script text; others answer none.
  std::map<std::string, Result<ScriptValue>> scriptAnswers;
  // Runs while a script is evaluated (to change the app meanwhile).
  std::function<void(const std::string& script)> onScript;

  Task<Status> loadUrl(std::string url, Headers headers) override {
    loadHeaders.push_back(std::move(headers));
    co_return record("load " + url);
  }
  Task<Status> reload() override { co_return record("reload"); }
  Task<Status> goBack() override { co_return record("back"); }
  Task<Status> goForward() override { co_return record("forward"); }
  Task<bool> canGoBack() override { co_return back; }
  Task<bool> canGoForward() override { co_return forward; }
  Task<std::optional<std::string>> currentUrl() override { co_return current; }
  Task<Result<ScriptValue>> runScript(std::string script) override {
    calls.push_back("script " + script);
    if (onScript) onScript(script);
    if (auto it = scriptAnswers.find(script); it != scriptAnswers.end()) co_return it->second;
    co_return ScriptValue{};
  }
  void addScriptHandler(std::string name, ScriptHandler handler) override {
    calls.push_back("handler " + name);
    handlers[name] = std::move(handler);
  }
  std::map<std::string, ScriptHandler> handlers;  // as registered, by name
  Task<Status> pauseTimers() override { co_return record("pauseTimers"); }

  double zoom = 1.0;
  Task<Result<double>> zoomLevel() override { co_return zoom; }
  Task<Status> setZoomLevel(double level) override {
    const Status done = record("setZoom");
    if (done) zoom = level;
    co_return done;
  }

  // Matches by exact text; other texts find nothing. A text with a delay
  // answers that much later (virtual time), as a busy page would.
  std::map<std::string, int> findMatches;
  std::map<std::string, Millis> findDelays;
  std::optional<std::string> searched;  // the text of the search in progress
  Task<Result<int>> findText(std::string text) override {
    calls.push_back("find " + text);
    searched = text;
    if (auto d = findDelays.find(text); d != findDelays.end()) co_await SleepFor{d->second};
    co_return matchesOf(text);
  }
  Task<Result<int>> findNext() override {
    calls.push_back("findNext");
    co_return matchesOf(searched.value_or(""));
  }
  Task<Result<int>> findPrevious() override {
    calls.push_back("findPrevious");
    co_return matchesOf(searched.value_or(""));
  }
  Task<Status> findFinish() override {
    searched.reset();
    co_return record("findFinish");
  }

 private:
  Result<int> matchesOf(const std::string& text) {
    if (failNextOperation) {
      failNextOperation = false;
      return Error{"view gone"};
    }
    auto it = findMatches.find(text);
    return it == findMatches.end() ? 0 : it->second;
  }
  Status record(std::string call) {
    calls.push_back(std::move(call));
    if (failNextOperation) {
      failNextOperation = false;
      return Error{"view gone"};
    }
    return okStatus();
  }
};

// Makes views the test drives by firing their events.
class FakeBrowserViewFactory final : public BrowserViewFactory {
 public:
  // One made view. The helpers fire an event as the WebKit adapter does,
  // and those that wait for the app's answer run it to completion on the
  // test's loop. An event without a handler gets what the adapter does
  // then: the navigation goes ahead, the engine opens its own window, the
  // permission is denied, a download is dropped.
  struct Made {
    BrowserViewConfig config;
    std::string initialUrl;
    BrowserViewEvents events;
    std::shared_ptr<FakeBrowserController> controller = std::make_shared<FakeBrowserController>();
    bool destroyed = false;

    // The request names this view as the one that asks unless it names another.
    NavigationDecision beforeNavigation(ManualExecutor& loop, NavigationRequest request) {
      if (!events.beforeNavigation) return NavigationDecision::Allow;
      if (request.controller == nullptr) request.controller = controller;
      return answerOf(loop, events.beforeNavigation(std::move(request)));
    }
    NewWindowHandling newWindow(ManualExecutor& loop, NewWindowRequest request) {
      if (!events.onNewWindow) return NewWindowHandling::NotHandled;
      return answerOf(loop, events.onNewWindow(std::move(request)));
    }
    // A window the user clicked for, from a frame the view cannot name.
    NewWindowHandling newWindow(ManualExecutor& loop, std::string url) {
      return newWindow(loop, NewWindowRequest{std::move(url), true, ""});
    }
    bool permission(ManualExecutor& loop, PermissionRequest request) {
      if (!events.onPermissionRequest) return false;
      return answerOf(loop, events.onPermissionRequest(std::move(request)));
    }
    void notification(PageNotification n) {
      if (events.onNotification) events.onNotification(std::move(n));
    }
    void notificationClosed(std::uint64_t id) {
      if (events.onNotificationClosed) events.onNotificationClosed(id);
    }
    void downloadStarted(const std::string& url) {
      if (events.onDownloadStarted) events.onDownloadStarted(url);
    }
    // A file the engine fetches itself: it asks where to write, writes
    // `bytes` there (also when it then fails with `error`) and reports the
    // end. Answers the place the app gave; none cancels the download, and
    // its end is never reported.
    std::optional<std::string> pageMadeFile(const PageMadeFile& file, const std::string& bytes,
                                            std::optional<std::string> error = std::nullopt) {
      if (!events.onPageMadeFileDestination) return std::nullopt;
      auto path = events.onPageMadeFileDestination(file);
      if (!path) return std::nullopt;
      if (FILE* f = std::fopen(path->c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
      if (events.onPageMadeFileFinished) events.onPageMadeFileFinished(*path, error);
      return path;
    }

   private:
    // Runs `pending` as the adapter's own task would, on the loop, and
    // answers what it answered; what it threw is thrown here.
    template <typename T>
    static T answerOf(ManualExecutor& loop, Task<T> pending) {
      std::optional<T> answer;
      std::exception_ptr failure;
      TaskScope scope(loop);
      scope.spawn(
          [](Task<T> t, std::optional<T>& out, std::exception_ptr& error) -> Task<void> {
            try {
              out.emplace(co_await std::move(t));
            } catch (...) {
              error = std::current_exception();
            }
          }(std::move(pending), answer, failure),
          "view event");
      loop.runUntilIdle();
      if (failure) std::rethrow_exception(failure);
      if (!answer) throw std::logic_error("the app has not answered the view's event yet");
      return *answer;
    }
  };
  std::vector<std::shared_ptr<Made>> made;

  std::unique_ptr<BrowserView> create(const BrowserViewConfig& config, const std::string& initialUrl,
                                      BrowserViewEvents events) override {
    auto m = std::make_shared<Made>();
    m->config = config;
    m->initialUrl = initialUrl;
    m->events = std::move(events);
    made.push_back(m);
    return std::make_unique<View>(m);
  }

 private:
  struct View final : BrowserView {
    explicit View(std::shared_ptr<Made> m) : made(std::move(m)) {}
    ~View() override { made->destroyed = true; }
    void* nativeWidget() override { return nullptr; }
    std::shared_ptr<Made> made;
  };
};

}  // namespace orvia::testing
