#include "app/update/version_checker_test.h"

namespace orvia::version_checker_test {
namespace {

TEST_F(VersionCheckerTest, FailuresShowTheErrorFaceAndNeverStartAnything) {
  // arrange changes the fixture just before the dialog opens, and status is the exact last text
  // the dialog must show.
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::function<void(VersionCheckerTest&)> arrange;
    std::string status;
  };
  const Case cases[] = {
      {"no url", std::nullopt, [](VersionCheckerTest&) {}, "Error: URL de descarga vacía"},
      {"404", kInstallerUrl,
       [](VersionCheckerTest& t) {
         t.http.answers[kInstallerUrl] = {404, {}, {"nope"}, {}};
       },
       "Error: HTTP 404"},
      {"connection", kInstallerUrl, [](VersionCheckerTest& t) { t.http.answers.clear(); }, "Error: connection refused"},
      {"bad url", "not a url", [](VersionCheckerTest&) {}, "Error: URL de descarga no válida: not a url"},
      {"tampered", kInstallerUrl,
       [](VersionCheckerTest& t) {
         // The signature is made for the plain installer and only then does the body grow. The
         // headers go too, so that no announced length contradicts the longer body and the
         // signature is what fails.
         t.serveInstaller({kInstaller}, kInstaller.size());
         t.http.answers[kInstallerUrl].chunks = {kInstaller + "rm -rf ~\n"};
         t.http.answers[kInstallerUrl].headers.clear();
       },
       "Error: la firma no corresponde al instalador"},
      {"other key", kInstallerUrl,
       [](VersionCheckerTest& t) {
         t.serveInstaller({kInstaller}, kInstaller.size());
         // Signs the same bytes with a fresh key, so the key is the only thing wrong. The signer
         // needs a file, which is removed again before the download.
         const auto f = t.folders.temp / "ref";
         std::ofstream(f, std::ios::binary) << kInstaller;
         t.http.answers[signatureUrl(kInstallerUrl)].chunks = {testing::MinisignSigner().sign(f)};
         std::filesystem::remove(f);
       },
       "Error: el instalador está firmado con otra clave"},
      {"unsigned", kInstallerUrl,
       [](VersionCheckerTest& t) {
         t.serveInstaller({kInstaller}, kInstaller.size());
         t.http.answers.erase(signatureUrl(kInstallerUrl));
       },
       "Error: no se pudo descargar la firma del instalador: connection refused"},
      {"signature 404", kInstallerUrl,
       [](VersionCheckerTest& t) {
         t.serveInstaller({kInstaller}, kInstaller.size());
         t.http.answers[signatureUrl(kInstallerUrl)] = {404, {}, {}, {}};
       },
       "Error: el instalador no tiene firma (HTTP 404)"},
      {"stalled", kInstallerUrl,
       [](VersionCheckerTest& t) {
         // The last field makes the transfer itself fail, so there is no HTTP status and its text
         // reaches the dialog behind "Error: ".
         t.http.answers[kInstallerUrl] = {0, {}, {}, "tiempo de espera agotado (sin datos)"};
       },
       "Error: tiempo de espera agotado (sin datos)"},
      {"no folder", kInstallerUrl, [](VersionCheckerTest& t) { t.folders.temp.clear(); }, "Error: no temporary folder"},
      {"start fails", kInstallerUrl,
       [](VersionCheckerTest& t) {
         t.serveInstaller({kInstaller}, kInstaller.size());
         // Everything up to the start succeeds here, which shows that a refused start also leads
         // to the error face and not to the exit timer.
         t.processes.failure = "no se pudo iniciar el instalador: Permission denied";
       },
       "Error: no se pudo iniciar el instalador: Permission denied"},
  };
  // Kept because the "no folder" case empties the fixture's path; each round puts it back.
  const auto temp = folders.temp;
  for (const auto& c : cases) {
    http.answers.clear();
    processes.failure.reset();
    folders.temp = temp;
    checker_.reset();
    c.arrange(*this);
    auto dialog = showDialog(c.url);
    ASSERT_NE(dialog, nullptr) << c.name;
    EXPECT_TRUE(dialog->faces.back().failed) << c.name;
    EXPECT_EQ(dialog->faces.back().status, c.status) << c.name;
    EXPECT_TRUE(processes.started.empty()) << c.name;
    // Longer than both the 3 s exit after a start and the 5 s wait of the manual button, so a
    // timer set by mistake would show in exits.
    executor.advance(Millis(10000));
    EXPECT_TRUE(exits.empty()) << c.name << ": only the manual button leaves the error face";
    EXPECT_FALSE(dialog->wasClosed) << c.name;
  }
}

TEST_F(VersionCheckerTest, ManualButtonOpensAValidUrlInTheBrowserThenExits) {
  http.answers[kInstallerUrl] = {500, {}, {}, {}};
  auto dialog = showDialog(kInstallerUrl);
  ASSERT_TRUE(dialog->faces.back().failed);
  dialog->manual();
  EXPECT_EQ(urls.launched, std::vector<std::string>{kInstallerUrl});
  // The clock does not move in this test, so the one exit comes from the launcher's answer and not
  // from the 5 s timer.
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].first, 0);
}

TEST_F(VersionCheckerTest, ManualButtonLeavesOnceTheDesktopHasTheUrl) {
  http.answers[kInstallerUrl] = {500, {}, {}, {}};
  // Leaves the launch unanswered until the test resolves it, so the 1 s below passes with the
  // button's task still waiting.
  urls.answerLater = true;
  auto dialog = showDialog(kInstallerUrl);
  dialog->manual();
  executor.advance(std::chrono::milliseconds(1000));
  EXPECT_TRUE(exits.empty()) << "leaving now could stop the browser from starting";
  urls.pending.at(0).resolve(okStatus());
  // Lets the waiting task go on. Only 1 s of the 5 s has passed, so the single exit is again the
  // task's.
  executor.runUntilIdle();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].first, 0);
}

TEST_F(VersionCheckerTest, ManualButtonDoesNotWaitLongForADesktopThatNeverAnswers) {
  http.answers[kInstallerUrl] = {500, {}, {}, {}};
  urls.answerLater = true;
  auto dialog = showDialog(kInstallerUrl);
  dialog->manual();
  // 4999 ms is the last moment before the limit, and the next millisecond reaches the 5000 at
  // which the app leaves unasked.
  executor.advance(std::chrono::milliseconds(4999));
  EXPECT_TRUE(exits.empty());
  executor.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].first, 0);
}

TEST_F(VersionCheckerTest, ManualButtonWithoutUrlOnlyExits) {
  auto dialog = showDialog(std::nullopt);
  // One face is handed to open() and one is drawn by the error. An empty URL is reported before
  // the first progress text, so nothing comes between them.
  EXPECT_EQ(dialog->faces.size(), 2u) << "the first picture is already the error face";
  dialog->manual();
  EXPECT_TRUE(urls.launched.empty());
  ASSERT_EQ(exits.size(), 1u);
}

TEST_F(VersionCheckerTest, AFileThatIsNotAProgramGoesToTheDesktopHandler) {
  // Does not begin like a program, so isProgram sends it to openWithDefaultHandler, which the
  // recorder notes as "open " and the path.
  const std::string package = "!<arch>\ndebian-binary";
  const std::string url = "https://dl.example.org/orvia.deb";
  serveInstaller({package}, package.size(), url);
  showDialog(url);
  EXPECT_EQ(processes.started, std::vector<std::string>{"open " + (folders.temp / "orvia.deb").string()});
}

// A publisher's valid signature of another release must not start it: whoever
// controls the version document could otherwise force an old installer.
TEST_F(VersionCheckerTest, TheSignatureMustNameTheAnnouncedRelease) {
  // Only the first comment equals the expected text. The others differ in version, build or file
  // name, by a trailing blank, or by using the name on disk with "_v=2" instead of the published
  // one.
  const std::pair<const char*, bool> cases[] = {
      {"orvia 5.2.0+60 orvia-setup.sh", true},
      {"orvia 5.1.0+40 orvia-setup.sh", false},
      {"orvia 5.2.0+59 orvia-setup.sh", false},
      {"orvia 5.2.0+60 orvia-setup-5.1.0.sh", false},
      {"orvia 5.2.0+60 orvia-setup.sh ", false},
      {"orvia 5.2.0+60 orvia-setup.sh_v=2", false},
      {"timestamp:1700000000\tfile:orvia-setup.sh\thashed", false},
      {"", false},
  };
  const auto temp = folders.temp;
  for (const auto& [comment, starts] : cases) {
    http.answers.clear();
    // Cleared each round because the count below is per case.
    processes.started.clear();
    checker_.reset();
    serveInstaller({kInstaller}, kInstaller.size(), kInstallerUrl, comment);
    auto dialog = showDialog(kInstallerUrl);
    EXPECT_EQ(processes.started.size(), starts ? 1u : 0u) << comment;
    if (starts) continue;
    EXPECT_TRUE(dialog->faces.back().failed) << comment;
    EXPECT_EQ(dialog->faces.back().status,
              "Error: la firma es de otra versión del instalador (" + std::string(comment) + ")");
  }
}

TEST_F(VersionCheckerTest, WithoutACheckNoReleaseIsKnownAndNothingStarts) {
  serveInstaller({kInstaller}, kInstaller.size());
  // Called directly, with no check() before it: checked_ is empty, so even a correctly signed
  // installer has no release to be compared with.
  scope.spawn(checker().showUpdateDialog("5.2.0", std::nullopt, kInstallerUrl), "dialog");
  executor.runUntilIdle();
  EXPECT_EQ(dialogs.dialog->faces.back().status, "Error: no se sabe qué versión del instalador se espera");
  EXPECT_TRUE(processes.started.empty());
}

TEST_F(VersionCheckerTest, ARealMinisignSignatureOfTheReleaseIsStartedAndOneOfAnOlderIsNot) {
  // The keys lie beside the download folder, not in it, so they have to be removed separately at
  // the end.
  testing::MinisignTool tool(folders.temp.parent_path() / (folders.temp.filename().string() + ".keys"));
  if (!tool.available()) GTEST_SKIP() << testing::MinisignTool::missing();
  MinisignVerifier toolKey(tool.publicKey());
  verifierInUse = &toolKey;
  const auto signedFile = folders.temp.parent_path() / (folders.temp.filename().string() + ".keys") / "orvia-setup.sh";
  std::ofstream(signedFile, std::ios::binary) << kInstaller;
  // Both signatures are valid for the same bytes and key; only the release they name differs.
  for (const std::string comment : {"orvia 5.1.0+40 orvia-setup.sh", "orvia 5.2.0+60 orvia-setup.sh"}) {
    http.answers.clear();
    checker_.reset();
    serveInstaller({kInstaller}, kInstaller.size());
    http.answers[signatureUrl(kInstallerUrl)].chunks = {tool.sign(signedFile, comment).value_or("")};
    auto dialog = showDialog(kInstallerUrl);
    EXPECT_EQ(dialog->faces.back().failed, comment.find("5.1.0") != std::string::npos) << dialog->faces.back().status;
  }
  // Not cleared between the rounds, so one start in total means that the older release started
  // nothing.
  EXPECT_EQ(processes.started.size(), 1u);
  std::filesystem::remove_all(signedFile.parent_path());
}

// Changes the installer at its path right after the check, as another
// process of the user racing the start would: by putting another file under
// its name, or by writing over the very file that was downloaded.
struct SwappingVerifier final : InstallerVerifier {
  enum class Move { NewFileUnderTheName, WriteOverTheSameFile };
  InstallerVerifier& real;
  std::filesystem::path path;
  Move move = Move::NewFileUnderTheName;
  explicit SwappingVerifier(InstallerVerifier& r) : real(r) {}
  Result<std::string> verify(int file, std::string_view signature) override {
    // The real check has to see the downloaded bytes first; the swap then falls between check and
    // start.
    auto comment = real.verify(file, signature);
    // Windows refuses both while the installer is open (its share mode);
    // POSIX lets them happen, and the sealed copy is what starts.
    std::error_code ec;
    // Removing first makes the write below create a new file. Without it the same file is
    // truncated and rewritten. The error code keeps a refusal by Windows from throwing.
    if (move == Move::NewFileUnderTheName) std::filesystem::remove(path, ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << testing::programHeader() << "echo swapped\n";
    // Passed on unchanged, so the checker goes on to the start as if nothing had happened.
    return comment;
  }
};

TEST_F(VersionCheckerTest, TheFileThatStartsIsTheFileThatWasChecked) {
  // On the heap: GCC 12 at -O2 takes a local's address kept in the fixture
  // for a dangling pointer, though the fixture ends with the test.
  auto swapping = std::make_unique<SwappingVerifier>(verifier);
  // Must be the name the download gets on disk. With another one the swap would miss the installer
  // and the test would pass without testing anything.
  swapping->path = folders.temp / "orvia-setup.sh_v=2";
  verifierInUse = swapping.get();
  for (const auto move : {SwappingVerifier::Move::NewFileUnderTheName, SwappingVerifier::Move::WriteOverTheSameFile}) {
    swapping->move = move;
    processes.started.clear();
    processes.startedBytes.clear();
    http.answers.clear();
    checker_.reset();
    serveInstaller({kInstaller}, kInstaller.size());
    showDialog(kInstallerUrl);
    ASSERT_EQ(processes.started.size(), 1u) << static_cast<int>(move);
    // Compares content and not the path, since the path is the same before and after the swap.
    EXPECT_EQ(processes.startedBytes[0], kInstaller) << static_cast<int>(move);
  }
}

// The connection drops after half of the announced installer: the error
// face tells why, nothing starts, and no half installer stays behind.
TEST_F(VersionCheckerTest, AnInstallerCutMidBodyShowsTheErrorAndLeavesNoPart) {
  const std::string half = kInstaller.substr(0, kInstaller.size() / 2);
  // Announces the full size but delivers half, and the failure set below follows that chunk, when
  // the file already exists.
  serveInstaller({half}, kInstaller.size());
  http.deliveries[kInstallerUrl].failureAfterChunks = "Connection terminated unexpectedly";
  auto dialog = showDialog(kInstallerUrl);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->faces.back().failed);
  EXPECT_EQ(dialog->faces.back().status, "Error: Connection terminated unexpectedly");
  EXPECT_TRUE(processes.started.empty());
  // The error unwinds the download's state, and the InstallerFile in it, before the dialog hears
  // of it; the folder must be empty by then.
  for (const auto& entry : std::filesystem::directory_iterator(folders.temp))
    ADD_FAILURE() << "left behind: " << entry.path().filename();
}

TEST_F(VersionCheckerTest, TheAppEndsAfterCompletionEvenWhenTheDialogIsGone) {
  serveInstaller({kInstaller}, kInstaller.size());
  auto dialog = showDialog(kInstallerUrl);
  // The installer has already started, so only the exit timer is left. It finds the dialog gone,
  // skips close() and still ends the app at 3000 ms.
  dialog->isAttached = false;
  executor.advance(Millis(3000));
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_FALSE(dialog->wasClosed);
}

}  // namespace
}  // namespace orvia::version_checker_test
