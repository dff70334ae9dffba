// The forced update on loopback with the real parts: libsoup, the private
// folder, the signature check and the process start. Only the dialog is a
// recording stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/platform/glib/glib_executor.h"
#include "app/platform/glib/process_launcher_glib.h"
#include "app/platform/glib/soup_http_client.h"
#include "app/platform/minisign_verifier.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/loopback_server.h"
#include "app/platform/testing/minisign_signer.h"
#include "app/platform/xdg_folders.h"
#include "app/update/version_checker.h"

namespace orvia {
namespace {

using Steady = std::chrono::steady_clock;

// `faces` and `at` grow together, so an entry in one belongs to the same index in the other.
struct RecordingDialog final : UpdateDialogView {
  std::vector<UpdateDialogFace> faces;
  std::vector<Steady::time_point> at;
  // Reported by attached(), so once close() has run the dialog counts as gone.
  bool open = true;
  bool attached() const override { return open; }
  void render(const UpdateDialogFace& f) override {
    faces.push_back(f);
    at.push_back(Steady::now());
  }
  void close() override { open = false; }
};

// Ignores both callbacks, so no button is ever pressed. The first face is rendered on opening,
// which means `faces` is not empty once `dialog` is set and the tests may call back() on it. The
// shared pointer keeps the record readable after the dialog closes.
struct RecordingDialogs final : UpdateDialogFactory {
  std::shared_ptr<RecordingDialog> dialog;
  std::shared_ptr<UpdateDialogView> open(const UpdateDialogFace& f, std::function<void()>,
                                         std::function<void()>) override {
    dialog = std::make_shared<RecordingDialog>();
    dialog->render(f);
    return dialog;
  }
};

class UpdateEndToEnd : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/orvia-e2e-XXXXXX";
    home = mkdtemp(pattern);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    // Written into the script below, so the file's existence proves that the installer really ran.
    marker = home / "installer-started";
    // A tiny installer that records its start.
    installer = "#!/bin/sh\necho started > '" + marker.string() + "'\n";
    const auto ref = home / "ref";
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // signed. It exists only for the signer and is removed afterwards.
    std::ofstream(ref, std::ios::binary) << installer;
    // The signed comment names the version, build and file that the served document offers, 5.2.0
    // and 60. A test that needs another comment signs again before calling serve.
    signature = publisher.sign(ref, "orvia 5.2.0+60 orvia-setup.sh");
    std::filesystem::remove(ref);
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  // Sets the three routes an update needs: version document, installer and signature. They take
  // the values of this moment, so a test changes `signature` before the call and single routes
  // after it.
  void serve(const std::string& doc, bool withLength = true) {
    server.routes["/orvia/api/version.php"] = {200, doc, {{"Content-Type", "application/json; charset=utf-8"}}};
    server.routes["/dl/orvia-setup.sh"] = {200, installer, {}, withLength, 0, 20};
    server.routes["/dl/orvia-setup.sh.minisig"] = {200, signature, {}};
  }

  // The address carries the port of this test's server, so the document is built when needed.
  std::string forcedDocument() const {
    return R"({"latest_version":"5.2.0","latest_build":60,"force_update":true,"urls":{"linux":")" +
           server.url("/dl/orvia-setup.sh") + R"("}})";
  }

  // The start-up gate as the screen runs it: check, then the dialog.
  void runGate(InstallerVerifier* checking = nullptr) {
    PlatformServices services;
    services.packageInfo = &packageInfo;
    services.http = &http;
    services.folders = &folders;
    services.processes = &processes;
    services.urlLauncher = &urls;
    services.installerVerifier = checking != nullptr ? checking : &verifier;
    // The end of the app is replaced by a function that notes the code and the time, so the test
    // outlives it and can measure the wait before it.
    checker = std::make_unique<VersionChecker>(
        VersionChecker::Dependencies{executor, server.url(""), services, &dialogs, [this](int code) {
                                       exitCode = code;
                                       exitedAt = Steady::now();
                                     }});
    // The fixture goes in as a parameter, which the coroutine frame keeps; a captured `this` would
    // be lost with the temporary lambda.
    scope.spawn(
        [](UpdateEndToEnd& t) -> Task<void> {
          t.result = co_await t.checker->check();
          // Only an update that is both present and forced opens the dialog, so `dialogs.dialog`
          // stays null in the other cases.
          if (t.result.hasUpdate && t.result.forceUpdate)
            co_await t.checker->showUpdateDialog(t.result.latestVersion, t.result.message, t.result.downloadUrl);
        }(*this),
        "gate");
  }

  std::filesystem::path home;
  std::filesystem::path marker;
  std::string installer;
  std::string signature;
  testing::MinisignSigner publisher;
  testing::LoopbackServer server;
  GlibExecutor executor;
  TaskScope scope{executor};
  testing::FakePackageInfo packageInfo;
  SoupHttpClient http;
  XdgFolders folders;
  GlibProcessLauncher processes;
  testing::FakeUrlLauncher urls;
  // Takes its key from `publisher`, which must therefore be declared above it: members are
  // initialised in order of declaration.
  MinisignVerifier verifier{publisher.publicKey()};
  RecordingDialogs dialogs;
  std::unique_ptr<VersionChecker> checker;
  VersionCheckResult result;
  // Empty until the app asks to end, which keeps "has not ended" apart from ending with code 0.
  std::optional<int> exitCode;
  Steady::time_point exitedAt;
};

TEST_F(UpdateEndToEnd, ForcedUpdateDownloadsVerifiesStartsAndEnds) {
  serve(forcedDocument());
  runGate();
  ASSERT_TRUE(testing::runUntil([this] { return exitCode.has_value(); }, std::chrono::seconds(20)));
  EXPECT_EQ(*exitCode, 0);
  auto& d = *dialogs.dialog;
  std::vector<std::string> downloading;
  for (const auto& f : d.faces)
    if (f.status.starts_with("Descargando... ")) downloading.push_back(f.status);
  EXPECT_GE(downloading.size(), 2u) << "one report per chunk";
  EXPECT_EQ(downloading.back(), "Descargando... 100%");
  EXPECT_EQ(d.faces.back().status, "Instalador lanzado. Una vez instalado, abre ORVIA de nuevo.");
  // Measured from the last face drawn to the exit. The lower bound leaves 50 ms below the 3 s for
  // timer rounding.
  const auto waited = exitedAt - d.at.back();
  EXPECT_GE(waited, std::chrono::milliseconds(2950));
  EXPECT_LT(waited, std::chrono::milliseconds(6000)) << "about 3 s, with room for a loaded machine";
  EXPECT_FALSE(d.open) << "the dialog closes before the app ends";

  const auto file = home / "cache" / "ORVIA" / "tmp" / "orvia-setup.sh";
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), installer);
  struct stat st {};
  ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
  // The mask strips the file type from the mode; what remains must let the owner in and nobody
  // else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The installer is a separate process and may write its marker after the app has asked to end,
  // so this waits for it.
  EXPECT_TRUE(testing::runUntil([this] { return std::filesystem::exists(marker); }, std::chrono::seconds(5)))
      << "the installer ran";
}

TEST_F(UpdateEndToEnd, WithoutContentLengthTheBarStaysAtHalf) {
  serve(forcedDocument(), false);
  runGate();
  ASSERT_TRUE(testing::runUntil([this] { return exitCode.has_value(); }, std::chrono::seconds(20)));
  // Without this flag the loop would also pass if no progress had been shown at all.
  bool sawHalf = false;
  for (const auto& f : dialogs.dialog->faces) {
    if (!f.status.starts_with("Descargando... ")) continue;
    EXPECT_EQ(f.percent, "50%");
    sawHalf = true;
  }
  EXPECT_TRUE(sawHalf);
}

TEST_F(UpdateEndToEnd, TamperedInstallerIsNeverStarted) {
  serve(forcedDocument());
  // Changed after signing, while the signature route still serves the one made for the original
  // bytes.
  server.routes["/dl/orvia-setup.sh"].body += "echo pwned\n";
  runGate();
  // The dialog is tested first because it is null until the version check has answered.
  ASSERT_TRUE(testing::runUntil([this] { return dialogs.dialog && dialogs.dialog->faces.back().failed; }));
  EXPECT_EQ(dialogs.dialog->faces.back().status, "Error: la firma no corresponde al instalador");
  // The condition never holds, so this just runs the loop for half a second, time enough for a
  // wrongly started installer to leave its marker. The false it returns is expected.
  testing::runUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(exitCode.has_value());
}

// The real check, then a writer of the user's over the downloaded file, in
// place, before the installer starts (a script is also read only as it runs).
struct OverwritingVerifier final : InstallerVerifier {
  InstallerVerifier& real;
  std::filesystem::path path;
  std::string bytes;
  explicit OverwritingVerifier(InstallerVerifier& r) : real(r) {}
  Result<std::string> verify(int file, std::string_view signature) override {
    auto comment = real.verify(file, signature);
    // Truncating rewrites the same file and does not replace it, so a descriptor opened earlier
    // sees the new bytes too. The verdict returned was reached on the bytes from before.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return comment;
  }
};

TEST_F(UpdateEndToEnd, WritingOverTheInstallerAfterTheCheckDoesNotChangeWhatRuns) {
  OverwritingVerifier overwriting(verifier);
  // Has to be the very path the download is written to, or the overwriting would touch nothing
  // that matters.
  overwriting.path = home / "cache" / "ORVIA" / "tmp" / "orvia-setup.sh";
  // Writes to the same marker but with another word, so the content tells which script ran:
  // "started" for the checked one, "pwned" for the other.
  overwriting.bytes = "#!/bin/sh\necho pwned > '" + marker.string() + "'\n";
  serve(forcedDocument());
  runGate(&overwriting);
  ASSERT_TRUE(testing::runUntil([this] { return exitCode.has_value(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(testing::runUntil([this] { return std::filesystem::exists(marker); }, std::chrono::seconds(5)));
  std::ifstream in(marker);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "started") << "the checked installer ran, not what was written over it";
}

TEST_F(UpdateEndToEnd, AnOlderSignedReleaseIsNeverStarted) {
  const auto ref = home / "ref";
  std::ofstream(ref, std::ios::binary) << installer;
  // The bytes and the key are right and only the comment is older, 5.1.0+40 against the offered
  // 5.2.0+60, so the refusal has to come from comparing versions.
  signature = publisher.sign(ref, "orvia 5.1.0+40 orvia-setup.sh");
  serve(forcedDocument());
  runGate();
  ASSERT_TRUE(testing::runUntil([this] { return dialogs.dialog && dialogs.dialog->faces.back().failed; }));
  EXPECT_EQ(dialogs.dialog->faces.back().status,
            "Error: la firma es de otra versión del instalador (orvia 5.1.0+40 orvia-setup.sh)");
  testing::runUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(UpdateEndToEnd, MissingInstallerShowsTheStatus) {
  serve(forcedDocument());
  // The version document and the signature stay in place, so the dialog opens as usual and the
  // failure comes from the installer's own request.
  server.routes.erase("/dl/orvia-setup.sh");
  runGate();
  ASSERT_TRUE(testing::runUntil([this] { return dialogs.dialog && dialogs.dialog->faces.back().failed; }));
  EXPECT_EQ(dialogs.dialog->faces.back().status, "Error: HTTP 404");
}

TEST_F(UpdateEndToEnd, SlowEndpointGivesNoUpdateAfterTenSeconds) {
  serve(forcedDocument());
  // Two seconds past the expected limit, so the check must give up by itself before the answer
  // arrives.
  server.routes["/orvia/api/version.php"].delayMs = 12000;
  const auto t0 = Steady::now();
  runGate();
  // No dialog or exit marks the end here, so the test waits until the gate's task has left the
  // scope. Its 15 s are longer than both the limit and the delay.
  ASSERT_TRUE(testing::runUntil([this] { return checker && !scope.pending(); }, std::chrono::seconds(15)));
  const auto took = Steady::now() - t0;
  EXPECT_FALSE(result.hasUpdate);
  EXPECT_EQ(dialogs.dialog, nullptr);
  EXPECT_GE(took, std::chrono::milliseconds(9900));
  EXPECT_LT(took, std::chrono::milliseconds(14000)) << "about 10 s, with room for a loaded machine";
}

}  // namespace
}  // namespace orvia
