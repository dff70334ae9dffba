// The page's file actions with fake services and a virtual clock, shared by
// the fetch tests and the outcome tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/page_requests/page_file_actions.h"
#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/files.h"
#include "app/platform/testing/manual_executor.h"
#include "app/platform/testing/scratch.h"

namespace orvia::page_file_actions_test {

using testing::namesIn;
using testing::readFile;

using namespace std::string_literals;
using testing::FakeBrowserController;
using testing::FakeCookieStore;
using testing::FakeFileDialogs;
using testing::FakeFilePrinter;
using testing::FakeFolders;
using testing::FakeHttpClient;
using testing::FakeShareSheet;
using testing::FakeSnackBar;
using testing::ManualExecutor;

inline constexpr const char* kPage = "https://app.orviaaula.com/sistema/md_tareas/tarea.php?id=4";
inline const std::string kPdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n%%EOF\n";

inline FakeHttpClient::Scripted answer(std::string body, std::string type = "application/pdf", Headers extra = {}) {
  Headers headers{{"content-type", type}};
  headers.insert(extra.begin(), extra.end());
  // Three pieces: the body is kept as it arrives, not only at its end.
  const std::size_t third = body.size() / 3;
  // The last piece takes the remainder: "hola" is sent as "h", "o" and "la". A body under three
  // bytes gives two empty pieces first.
  return {200, headers, {body.substr(0, third), body.substr(third, third), body.substr(2 * third)}, std::nullopt};
}

class PageFileActionsTest : public ::testing::Test {
 public:
  void SetUp() override {
    temp = testing::makeScratchFolder("orvia-page-temp");
    docs = testing::makeScratchFolder("orvia-page-docs");
    chosen = testing::makeScratchFolder("orvia-page-chosen");
    folders.temp = temp;
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
    cookies.cookies = {{"ORVIASESSID", "s3cr3t"}, {"curso", "8"}};
    view->current = kPage;
    services.http = &http;
    services.cookies = &cookies;
    services.folders = &folders;
    services.fileDialogs = &dialogs;
    services.snacks = &snacks;
    services.share = &share;
    services.printer = &printer;
    make();
  }
  void TearDown() override {
    actions.reset();
    setLogSink(nullptr);
    for (const auto& dir : {temp, docs, chosen}) std::filesystem::remove_all(dir);
  }

  void make() {
    actions = std::make_unique<PageFileActions>(
        executor, services,
        PageFileActions::ScreenHooks{
            [this] { return attached; },
            [this]() -> std::shared_ptr<BrowserViewController> { return hasActiveTab ? activeView : nullptr; },
            [this]() -> Result<bool> {
              // No active tab is an error, while a tab without a view is a plain false; the two
              // lead to different messages.
              if (!hasActiveTab) return Error{"Bad state: No element"};
              return activeView != nullptr;
            },
            [this] { return box; }},
        limits);
  }
  void run(PageFileAction action, std::string url, std::optional<std::string> name = std::nullopt) {
    actions->start(action, std::move(url), std::move(name));
    // A minute of virtual time outlasts the 30-second wait for the response head and the delays
    // scripted for these tests.
    executor.advance(Millis(60'000));
    // A failed ASSERT here leaves only run(), and the calling test goes on.
    ASSERT_EQ(actions->actionsInProgress(), 0u);
  }
  std::vector<std::string> snackTexts() const {
    std::vector<std::string> out;
    for (const auto& s : snacks.shown) out.push_back(s.text);
    return out;
  }

  ManualExecutor executor;
  std::filesystem::path temp, docs, chosen;
  std::vector<std::string> log;
  FakeHttpClient http;
  FakeCookieStore cookies;
  FakeFolders folders;
  FakeFileDialogs dialogs;
  FakeSnackBar snacks;
  FakeShareSheet share;
  FakeFilePrinter printer;
  PlatformServices services;
  std::shared_ptr<FakeBrowserController> view = std::make_shared<FakeBrowserController>();
  // Kept apart from view so that a test can null it and later restore it. It must be declared
  // after view, which initialises it.
  std::shared_ptr<BrowserViewController> activeView = view;
  bool hasActiveTab = true;
  bool attached = true;
  std::optional<ShareOrigin> box = ShareOrigin{0, 48, 1280, 752};
  PageFileActions::Limits limits;
  // Declared last so that it is destroyed before the services, hooks' data and executor it refers
  // to.
  std::unique_ptr<PageFileActions> actions;
};

}  // namespace orvia::page_file_actions_test
