// The downloads under test with fake services and a virtual clock, shared by
// the probe tests and the transfer tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/downloads/downloads.h"
#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/files.h"
#include "app/platform/testing/manual_executor.h"
#include "app/platform/testing/scratch.h"

namespace orvia::downloads_test {

using testing::FakeCookieStore;
using testing::FakeFileDialogs;
using testing::FakeFolders;
using testing::FakeHttpClient;
using testing::FakeProgressDialogs;
using testing::FakeSnackBar;
using testing::ManualExecutor;
using testing::namesIn;
using testing::readFile;

// The path ends in .php, so the name of the saved file has to come from a header or from the kind;
// kStored already ends in its own, guia.pdf.
inline constexpr const char* kGenerator = "https://p.test/reportes/exportar_notas.php?curso=8";
inline constexpr const char* kStored = "https://p.test/archivos/tareas/guia.pdf";

// The announced length is the sum of the chunks: "%PDF-1.4 ", "cuerpo" and " fin" give 9 + 6 + 4 =
// 19. A test that wants a body at odds with its announced length has to replace the chunks
// afterwards.
inline FakeHttpClient::Scripted pdf(std::vector<std::string> chunks, Headers extra = {}) {
  std::size_t size = 0;
  for (const auto& c : chunks) size += c.size();
  Headers headers{{"content-type", "application/pdf"}, {"content-length", std::to_string(size)}};
  headers.insert(extra.begin(), extra.end());
  return {200, headers, std::move(chunks), std::nullopt};
}

class DownloadsTest : public ::testing::Test {
 public:
  void SetUp() override {
    temp = testing::makeScratchFolder("orvia-downloads-temp");
    folders.temp = temp;
    chosen = testing::makeScratchFolder("orvia-downloads-chosen");
    // The sink holds a pointer to this fixture, so TearDown must clear it before the fixture goes.
    setLogSink([this](std::string_view line) { log.emplace_back(line); });
    cookies.cookies = {{"PHPSESSID", "abc123"}, {"curso", "8"}};
    services.http = &http;
    services.cookies = &cookies;
    services.folders = &folders;
    services.fileDialogs = &dialogs;
    services.snacks = &snacks;
    services.progressDialogs = &progress;
    downloads = std::make_unique<Downloads>(executor, services, hooks());
  }
  void TearDown() override {
    // Goes first, so that transfers still suspended are dropped while the fakes, the log sink and
    // the folders are still there.
    downloads.reset();
    setLogSink(nullptr);
    // Only the folders this test made (folders.temp may point elsewhere).
    std::filesystem::remove_all(temp);
    std::filesystem::remove_all(chosen);
  }

  // The lambdas read the fixture's fields when called, so a test can detach the screen or take
  // away the tab after the downloads were built.
  Downloads::ScreenHooks hooks() {
    return {[this] { return attached; }, [this] { ++reloads; },
            [this]() -> Result<bool> {
              if (!activeTab) return Error{"Bad state: No element"};
              return *activeTab;
            }};
  }

  // Starts a probe; the answer is in `answer` once it has finished.
  struct Probe {
    // Two levels: the outer one is empty until the probe ends, the inner one is empty when it
    // ended without a content type.
    std::optional<std::optional<std::string>> answer;
  };
  std::shared_ptr<Probe> startProbe(std::string url) {
    auto probe = std::make_shared<Probe>();
    // The lambda captures nothing and gets what it needs as parameters: a coroutine keeps its
    // parameters in its frame, while captures would die with the temporary lambda.
    scope.spawn(
        [](DownloadGate& gate, std::string u, std::shared_ptr<Probe> out) -> Task<void> {
          out->answer = co_await gate._obtenerContentType(std::move(u));
        }(*downloads, std::move(url), probe),
        "probe");
    return probe;
  }
  std::optional<std::string> probe(std::string url) {
    auto p = startProbe(std::move(url));
    executor.runUntilIdle();
    EXPECT_TRUE(p->answer.has_value());
    return p->answer.value_or(std::nullopt);
  }

  // Does not move the virtual clock: with a scripted delay the transfer is still waiting on
  // return, and the test has to call advance itself.
  void download(std::string url, std::optional<std::string> kind) {
    downloads->_descargarArchivo(std::move(url), std::move(kind));
    executor.runUntilIdle();
  }

  std::vector<std::string> snackTexts() const {
    std::vector<std::string> out;
    for (const auto& s : snacks.shown) out.push_back(s.text);
    return out;
  }

  ManualExecutor executor;
  FakeHttpClient http;
  FakeCookieStore cookies;
  FakeFolders folders;
  FakeFileDialogs dialogs;
  FakeSnackBar snacks;
  FakeProgressDialogs progress;
  PlatformServices services;
  std::filesystem::path temp;
  std::filesystem::path chosen;
  bool attached = true;
  int reloads = 0;
  std::optional<bool> activeTab = true;  // none: there is no active tab
  std::vector<std::string> log;
  std::unique_ptr<Downloads> downloads;
  TaskScope scope{executor};
};

}  // namespace orvia::downloads_test
