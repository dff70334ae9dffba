// The version checker with fake services, dialogs and a virtual clock, shared
// by the check tests and the installer tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "app/platform/log.h"
#include "app/platform/minisign_verifier.h"
#include "app/platform/testing/comma_locale.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"
#include "app/platform/testing/minisign_signer.h"
#include "app/platform/testing/minisign_tool.h"
#include "app/platform/testing/run_program.h"
#include "app/platform/testing/scratch.h"
#include "app/update/installer.h"
#include "app/update/version_checker.h"

namespace orvia::version_checker_test {

using testing::FakeHttpClient;
using testing::ManualExecutor;

inline constexpr const char* kBase = "https://app.example.org";
// Has to equal the address the checker derives from kBase, because the fake client's answers are
// filed by full URL.
inline constexpr const char* kVersionUrl = "https://app.example.org/orvia/api/version.php";
// The query is there on purpose: it shows up in the local file name, and the signature's suffix
// has to go in front of it.
inline constexpr const char* kInstallerUrl = "https://dl.example.org/linux/orvia-setup.sh?v=2";
// Something the system runs as a program itself.
inline const std::string kInstaller = testing::programHeader() + "echo 'installing ORVIA'\n";

// Keeps each face it is asked to draw, so a test can read the whole course of the dialog
// afterwards instead of only its last state.
class FakeDialog final : public UpdateDialogView {
 public:
  std::vector<UpdateDialogFace> faces;
  std::function<void()> manual;
  std::function<void()> closed;
  bool isAttached = true;
  bool wasClosed = false;

  bool attached() const override { return isAttached; }
  void render(const UpdateDialogFace& face) override { faces.push_back(face); }
  // Both flags change before the callback runs, so code called from it already sees a detached
  // dialog.
  void close() override {
    wasClosed = true;
    isAttached = false;
    if (closed) closed();
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& f : faces) out.push_back(f.status);
    return out;
  }
};

// Keeps the latest dialog and shares its ownership with the checker, so its faces stay readable
// after the checker lets go.
class FakeDialogs final : public UpdateDialogFactory {
 public:
  std::shared_ptr<FakeDialog> dialog;
  std::shared_ptr<UpdateDialogView> open(const UpdateDialogFace& face, std::function<void()> onManual,
                                         std::function<void()> onClosed) override {
    dialog = std::make_shared<FakeDialog>();
    // The opening face is stored as faces[0]; render() adds the later ones from index 1 on, which
    // the tests' indexes rely on.
    dialog->faces.push_back(face);
    dialog->manual = std::move(onManual);
    dialog->closed = std::move(onClosed);
    return dialog;
  }
};

// Members are public because the arrange functions of the failure table reach them through a
// VersionCheckerTest reference.
class VersionCheckerTest : public ::testing::Test {
 public:
  void SetUp() override {
    folders.temp = testing::makeScratchFolder("orvia-update");
    setLogSink([this](std::string_view line) { log.emplace_back(line); });
  }
  void TearDown() override {
    // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
    setLogSink(nullptr);
    std::filesystem::remove_all(folders.temp);
  }

  // Builds the checker on the first call and returns the same one afterwards, when the platform
  // argument no longer has any effect. The verifier and the size limit are also read only at that
  // moment; a test that changes them later must reset checker_ first.
  VersionChecker& checker(std::string platform = std::string(kPlatformKey)) {
    if (!checker_) {
      PlatformServices services;
      services.packageInfo = &packageInfo;
      services.http = &http;
      services.folders = &folders;
      services.processes = &processes;
      services.urlLauncher = &urls;
      services.installerVerifier = verifierInUse;
      VersionChecker::Dependencies deps{executor,
                                        kBase,
                                        services,
                                        &dialogs,
                                        [this](int code) { exits.emplace_back(code, executor.now().time_since_epoch()); },
                                        platform};
      if (maxInstallerBytes) deps.maxInstallerBytes = *maxInstallerBytes;
      checker_ = std::make_unique<VersionChecker>(std::move(deps));
    }
    return *checker_;
  }

  VersionCheckResult runCheck() {
    VersionCheckResult out;
    // The coroutine takes references as parameters rather than captures, since the lambda object
    // is gone once this statement ends. The check has to finish inside runUntilIdle(), because it
    // writes to a local variable.
    scope.spawn([](VersionChecker& c, VersionCheckResult& r) -> Task<void> { r = co_await c.check(); }(checker(), out),
                "check");
    executor.runUntilIdle();
    return out;
  }

  void serveDocument(std::string json, int status = 200, std::string type = "application/json") {
    // The order is status, headers, body chunks and error text. The whole document is a single
    // chunk, which the tests that count chunks allow for.
    http.answers[kVersionUrl] = {status, {{"content-type", type}}, {std::move(json)}, {}};
  }

  // The installer in `chunks`, signed by the publisher as the release the
  // document names (5.2.0+60) unless told otherwise.
  void serveInstaller(std::vector<std::string> chunks, std::optional<std::size_t> contentLength,
                      const std::string& url = kInstallerUrl, std::optional<std::string> comment = std::nullopt) {
    // The signature covers the joined bytes that are really sent, whatever contentLength
    // announces. They have to be joined before the chunks are moved into the answer.
    std::string whole;
    for (const auto& c : chunks) whole += c;
    Headers headers;
    if (contentLength) headers["content-length"] = std::to_string(*contentLength);
    http.answers[url] = {200, headers, std::move(chunks), {}};
    // Lies beside the temporary folder, not in it, so that folder holds no file made by the
    // signing step.
    const auto scratch = folders.temp.parent_path() / (folders.temp.filename().string() + ".ref");
    std::ofstream(scratch, std::ios::binary) << whole;
    const std::string trusted = comment.value_or(releaseComment("5.2.0", 60, publishedFileName(url)));
    http.answers[signatureUrl(url)] = {200, {}, {publisher.sign(scratch, trusted)}, {}};
    std::filesystem::remove(scratch);
  }

  // As the screen does it: the check announces 5.2.0+60, then the dialog.
  std::shared_ptr<FakeDialog> showDialog(std::optional<std::string> url) {
    // The document has no urls, so the installer's address comes only from the argument. Build 60
    // is named here and not passed to showUpdateDialog(), which gets just the version.
    serveDocument(R"({"latest_version":"5.2.0","latest_build":60,"force_update":true})");
    const auto announced = runCheck();
    scope.spawn(checker().showUpdateDialog(announced.latestVersion, std::nullopt, std::move(url)), "dialog");
    executor.runUntilIdle();
    return dialogs.dialog;
  }

  std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Declaration order matters: the scope needs the executor, the verifier needs the publisher's
  // key, and checker_ comes last so that it is destroyed before the services it points to.
  ManualExecutor executor;
  TaskScope scope{executor};
  testing::FakePackageInfo packageInfo;
  FakeHttpClient http;
  testing::FakeFolders folders;
  testing::FakeProcessLauncher processes;
  testing::FakeUrlLauncher urls;
  testing::MinisignSigner publisher;
  MinisignVerifier verifier{publisher.publicKey()};
  // A test can point this elsewhere, but only before the first checker() call.
  InstallerVerifier* verifierInUse = &verifier;
  std::optional<std::int64_t> maxInstallerBytes;
  FakeDialogs dialogs;
  std::vector<std::pair<int, Clock::duration>> exits;
  std::vector<std::string> log;
  std::unique_ptr<VersionChecker> checker_;
};

}  // namespace orvia::version_checker_test
