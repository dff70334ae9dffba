#include "app/update/version_checker.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
#include "app/platform/testing/scratch.h"
#include "app/update/installer.h"

namespace orvia {
namespace {

using testing::FakeHttpClient;
using testing::ManualExecutor;

constexpr const char* kBase = "https://app.example.org";
constexpr const char* kVersionUrl = "https://app.example.org/orvia/api/version.php";
constexpr const char* kInstallerUrl = "https://dl.example.org/linux/orvia-setup.sh?v=2";
const std::string kInstaller = "#!/bin/sh\necho 'installing ORVIA'\n";

class FakeDialog final : public UpdateDialogView {
 public:
  std::vector<UpdateDialogFace> faces;
  std::function<void()> manual;
  std::function<void()> closed;
  bool isAttached = true;
  bool wasClosed = false;

  bool attached() const override { return isAttached; }
  void render(const UpdateDialogFace& face) override { faces.push_back(face); }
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

class FakeDialogs final : public UpdateDialogFactory {
 public:
  std::shared_ptr<FakeDialog> dialog;
  std::shared_ptr<UpdateDialogView> open(const UpdateDialogFace& face, std::function<void()> onManual,
                                         std::function<void()> onClosed) override {
    dialog = std::make_shared<FakeDialog>();
    dialog->faces.push_back(face);
    dialog->manual = std::move(onManual);
    dialog->closed = std::move(onClosed);
    return dialog;
  }
};

class VersionCheckerTest : public ::testing::Test {
 public:
  void SetUp() override {
    folders.temp = testing::makeScratchFolder("orvia-update");
    setLogSink([this](std::string_view line) { log.emplace_back(line); });
  }
  void TearDown() override {
    setLogSink(nullptr);
    std::filesystem::remove_all(folders.temp);
  }

  VersionChecker& checker(std::string platform = std::string(kPlatformKey)) {
    if (!checker_) {
      PlatformServices services;
      services.packageInfo = &packageInfo;
      services.http = &http;
      services.folders = &folders;
      services.processes = &processes;
      services.urlLauncher = &urls;
      services.installerVerifier = verifierInUse;
      VersionChecker::Dependencies deps{executor, kBase, services, &dialogs,
                                        [this](int code) { exits.emplace_back(code, executor.now().time_since_epoch()); },
                                        platform};
      if (maxInstallerBytes) deps.maxInstallerBytes = *maxInstallerBytes;
      checker_ = std::make_unique<VersionChecker>(std::move(deps));
    }
    return *checker_;
  }

  VersionCheckResult runCheck() {
    VersionCheckResult out;
    scope.spawn([](VersionChecker& c, VersionCheckResult& r) -> Task<void> { r = co_await c.check(); }(checker(), out),
                "check");
    executor.runUntilIdle();
    return out;
  }

  void serveDocument(std::string json, int status = 200, std::string type = "application/json") {
    http.answers[kVersionUrl] = {status, {{"content-type", type}}, {std::move(json)}, {}};
  }

  // The installer in `chunks`, signed by the publisher as the release the
  // document names (5.2.0+60) unless told otherwise.
  void serveInstaller(std::vector<std::string> chunks, std::optional<std::size_t> contentLength,
                      const std::string& url = kInstallerUrl, std::optional<std::string> comment = std::nullopt) {
    std::string whole;
    for (const auto& c : chunks) whole += c;
    Headers headers;
    if (contentLength) headers["content-length"] = std::to_string(*contentLength);
    http.answers[url] = {200, headers, std::move(chunks), {}};
    const auto scratch = folders.temp.parent_path() / (folders.temp.filename().string() + ".ref");
    std::ofstream(scratch, std::ios::binary) << whole;
    const std::string trusted = comment.value_or(releaseComment("5.2.0", 60, publishedFileName(url)));
    http.answers[signatureUrl(url)] = {200, {}, {publisher.sign(scratch, trusted)}, {}};
    std::filesystem::remove(scratch);
  }

  // As the screen does it: the check announces 5.2.0+60, then the dialog.
  std::shared_ptr<FakeDialog> showDialog(std::optional<std::string> url) {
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

  ManualExecutor executor;
  TaskScope scope{executor};
  testing::FakePackageInfo packageInfo;
  FakeHttpClient http;
  testing::FakeFolders folders;
  testing::FakeProcessLauncher processes;
  testing::FakeUrlLauncher urls;
  testing::MinisignSigner publisher;
  MinisignVerifier verifier{publisher.publicKey()};
  InstallerVerifier* verifierInUse = &verifier;
  std::optional<std::int64_t> maxInstallerBytes;
  FakeDialogs dialogs;
  std::vector<std::pair<int, Clock::duration>> exits;
  std::vector<std::string> log;
  std::unique_ptr<VersionChecker> checker_;
};

// ---- check ------------------------------------------------------------------

TEST_F(VersionCheckerTest, AsksTheEndpointWithTenSecondsForTheWholeExchange) {
  serveDocument(R"({"latest_build":52,"force_update":true,"urls":{"linux":"https://dl/x"}})");
  const auto r = runCheck();
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].url, kVersionUrl);
  EXPECT_EQ(http.requests[0].method, HttpRequest::Method::Get);
  EXPECT_TRUE(http.requests[0].headers.empty());
  EXPECT_EQ(http.requests[0].totalTimeout, Millis(10000));
  EXPECT_EQ(http.requests[0].redirects, HttpRequest::Redirects::NeverToHttp);
  EXPECT_TRUE(r.hasUpdate);
  EXPECT_TRUE(r.forceUpdate);
  EXPECT_EQ(r.downloadUrl, "https://dl/x");
  EXPECT_TRUE(log.empty());
}

TEST_F(VersionCheckerTest, PlatformKeyNamesTheSectionAndTheUrl) {
  serveDocument(R"({"urls":{"windows":"W","linux":"L"},"platforms":{"windows":{"latest_build":60}}})");
  checker("windows");
  const auto out = runCheck();
  EXPECT_TRUE(out.hasUpdate);
  EXPECT_EQ(out.downloadUrl, "W");
}

TEST_F(VersionCheckerTest, NonOkStatusAnswersTheInstalledVersionWithoutALogLine) {
  serveDocument("oops", 500, "text/html");
  const auto r = runCheck();
  EXPECT_FALSE(r.hasUpdate);
  EXPECT_FALSE(r.forceUpdate);
  EXPECT_EQ(r.latestVersion, "5.1.19");
  EXPECT_EQ(r.downloadUrl, std::nullopt);
  EXPECT_TRUE(log.empty());
}

TEST_F(VersionCheckerTest, EveryFailureIsLoggedAndAnswersNoUpdate) {
  struct Case {
    const char* name;
    std::function<void(VersionCheckerTest&)> arrange;
  };
  const Case cases[] = {
      {"timeout", [](VersionCheckerTest& t) { t.http.answers[kVersionUrl] = {0, {}, {}, "tiempo de espera agotado"}; }},
      {"no server", [](VersionCheckerTest& t) { t.http.answers.clear(); }},
      {"force as text", [](VersionCheckerTest& t) { t.serveDocument(R"({"latest_build":52,"force_update":"true"})"); }},
      {"build as text", [](VersionCheckerTest& t) { t.serveDocument(R"({"latest_build":"52","force_update":true})"); }},
      {"build 52.0", [](VersionCheckerTest& t) { t.serveDocument(R"({"latest_build":52.0,"force_update":true})"); }},
      {"not json", [](VersionCheckerTest& t) { t.serveDocument("<html></html>"); }},
      {"bad charset", [](VersionCheckerTest& t) { t.serveDocument("{}", 200, "application/json; charset=nope"); }},
      {"no package info", [](VersionCheckerTest& t) { t.packageInfo.info.reset(); }},
  };
  for (const auto& c : cases) {
    log.clear();
    packageInfo.info = PackageInfo{"ORVIA Aula Virtual", "ORVIA", "5.1.19", "51"};
    c.arrange(*this);
    const auto r = runCheck();
    EXPECT_FALSE(r.hasUpdate) << c.name;
    EXPECT_FALSE(r.forceUpdate) << c.name;
    EXPECT_EQ(r.latestVersion, "") << c.name;
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_TRUE(log[0].starts_with("⚠️ Error chequeando versión: ")) << log[0];
  }
}

TEST_F(VersionCheckerTest, DocumentIsDecodedByItsCharset) {
  serveDocument("{\"message\":\"Actualizaci\xf3n\"}", 200, "application/json; charset=iso-8859-1");
  EXPECT_EQ(runCheck().message, "Actualización");
}

// ---- dialog and installer ------------------------------------------------------

TEST_F(VersionCheckerTest, ForcedUpdateDownloadsVerifiesStartsAndEndsThreeSecondsLater) {
  const std::vector<std::string> chunks = {kInstaller.substr(0, 10), kInstaller.substr(10, 10), kInstaller.substr(20)};
  serveInstaller(chunks, kInstaller.size());
  auto dialog = showDialog(kInstallerUrl);
  ASSERT_NE(dialog, nullptr);

  const auto path = folders.temp / "orvia-setup.sh_v=2";
  const auto p1 = std::to_string(std::llround(10.0 * 100 / kInstaller.size()));
  const auto p2 = std::to_string(std::llround(20.0 * 100 / kInstaller.size()));
  const std::vector<std::string> expected = {
                                    "Conectando...",
                                    "Descargando instalador...",
                                    "Descargando... " + p1 + "%",
                                    "Descargando... " + p2 + "%",
                                    "Descargando... 100%",
                                    "Descarga completada. Iniciando instalador...",
                                    "Ejecutando instalador...",
                                    "Instalador lanzado. Una vez instalado, abre ORVIA de nuevo.",
  };
  EXPECT_EQ(dialog->statuses(), expected);
  EXPECT_EQ(dialog->faces[2].percent, p1 + "%");
  EXPECT_DOUBLE_EQ(dialog->faces.back().progress, 1.0);
  EXPECT_EQ(fileText(path), kInstaller);
  EXPECT_EQ(processes.started, std::vector<std::string>{"exec " + path.string()});
  EXPECT_EQ(http.requests.back().url, "https://dl.example.org/linux/orvia-setup.sh.minisig?v=2")
      << "the signature of the same file, not the installer again";

  executor.advance(Millis(2999));
  EXPECT_TRUE(exits.empty());
  EXPECT_FALSE(dialog->wasClosed);
  executor.advance(Millis(1));
  EXPECT_TRUE(dialog->wasClosed);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].first, 0);
  EXPECT_TRUE(std::filesystem::exists(path)) << "the installer is never deleted";
}

TEST_F(VersionCheckerTest, InstallerAndSignatureMayTakeLongButNotStallOrLeaveHttps) {
  serveInstaller({kInstaller}, kInstaller.size());
  showDialog(kInstallerUrl);
  ASSERT_EQ(processes.started.size(), 1u);
  ASSERT_GE(http.requests.size(), 2u);
  for (const auto& request : {http.requests[http.requests.size() - 2], http.requests.back()}) {
    EXPECT_EQ(request.idleTimeout, Millis(60000)) << request.url;
    EXPECT_EQ(request.totalTimeout, std::nullopt) << request.url;
    EXPECT_EQ(request.headTimeout, std::nullopt) << request.url;
    EXPECT_EQ(request.bodyTimeout, std::nullopt) << request.url;
    EXPECT_EQ(request.redirects, HttpRequest::Redirects::NeverToHttp) << request.url;
  }
  EXPECT_EQ(http.requests[http.requests.size() - 2].url, kInstallerUrl);
}

TEST_F(VersionCheckerTest, AnInstallerLargerThanTheLimitIsRefusedBeforeItFillsTheDisk) {
  EXPECT_EQ(VersionChecker::Dependencies({executor, kBase, {}, nullptr, nullptr}).maxInstallerBytes,
            std::int64_t{2147483648});
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::optional<std::size_t> contentLength;
    std::size_t keptOnDisk;
  };
  const Case cases[] = {
      {"announced", {std::string(60, 'a'), std::string(60, 'b')}, 120, 0},
      {"unannounced", {std::string(60, 'a'), std::string(60, 'b')}, std::nullopt, 60},
      {"more than announced", {std::string(60, 'a'), std::string(60, 'b')}, 60, 60},
  };
  const auto path = folders.temp / "orvia-setup.sh_v=2";
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    http.answers.clear();
    checker_.reset();
    maxInstallerBytes = 100;
    serveInstaller(c.chunks, c.contentLength);
    auto dialog = showDialog(kInstallerUrl);
    EXPECT_EQ(dialog->faces.back().status, "Error: el instalador supera el tamaño máximo (100 B)") << c.name;
    EXPECT_TRUE(processes.started.empty()) << c.name;
    EXPECT_EQ(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0u, c.keptOnDisk) << c.name;
  }
  http.answers.clear();
  checker_.reset();
  serveInstaller({std::string(100, 'x')}, 100);
  showDialog(kInstallerUrl);
  EXPECT_EQ(processes.started.size(), 1u) << "exactly the limit is allowed";
}

TEST_F(VersionCheckerTest, WithoutContentLengthTheBarStaysAtHalfWithTheSize) {
  serveInstaller({std::string(1023, '#'), std::string(1, 'x'), std::string(1048575 - 1024, 'y'), "z"}, std::nullopt);
  auto dialog = showDialog(kInstallerUrl);
  std::vector<std::string> sizes;
  for (const auto& f : dialog->faces) {
    if (!f.status.starts_with("Descargando... ")) continue;
    EXPECT_DOUBLE_EQ(f.progress, 0.5);
    EXPECT_EQ(f.percent, "50%");
    sizes.push_back(f.status.substr(15));
  }
  EXPECT_EQ(sizes, (std::vector<std::string>{"1023 B", "1.0 KB", "1024.0 KB", "1.0 MB"}));
}

TEST_F(VersionCheckerTest, DialogTextsIgnoreACommaDecimalLocale) {
  testing::CommaDecimalLocale locale;
  if (!locale.unavailable().empty()) GTEST_SKIP() << locale.unavailable();
  serveInstaller({std::string(1536, '#'), std::string(1048576, 'y')}, std::nullopt);
  auto dialog = showDialog(kInstallerUrl);
  std::vector<std::string> statuses;
  for (const auto& f : dialog->faces)
    if (f.status.starts_with("Descargando... ")) statuses.push_back(f.status + " " + f.percent);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Descargando... 1.5 KB 50%", "Descargando... 1.0 MB 50%"}));
}

TEST_F(VersionCheckerTest, MoreBytesThanAnnouncedFillTheBarAndPassAHundredPercent) {
  serveInstaller({kInstaller.substr(0, 20), kInstaller.substr(20)}, 20);
  auto dialog = showDialog(kInstallerUrl);
  const auto& last = dialog->faces[3];
  EXPECT_DOUBLE_EQ(last.progress, 1.0);
  EXPECT_EQ(last.percent, "100%");
  EXPECT_EQ(last.status, "Descargando... " + std::to_string(std::llround(kInstaller.size() * 100.0 / 20)) + "%");
  EXPECT_FALSE(processes.started.empty());
}

TEST_F(VersionCheckerTest, FailuresShowTheErrorFaceAndNeverStartAnything) {
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::function<void(VersionCheckerTest&)> arrange;
    std::string status;
  };
  const Case cases[] = {
      {"no url", std::nullopt, [](VersionCheckerTest&) {}, "Error: URL de descarga vacía"},
      {"404", kInstallerUrl, [](VersionCheckerTest& t) { t.http.answers[kInstallerUrl] = {404, {}, {"nope"}, {}}; },
       "Error: HTTP 404"},
      {"connection", kInstallerUrl, [](VersionCheckerTest& t) { t.http.answers.clear(); }, "Error: connection refused"},
      {"bad url", "not a url", [](VersionCheckerTest&) {}, "Error: URL de descarga no válida: not a url"},
      {"tampered", kInstallerUrl,
       [](VersionCheckerTest& t) {
         t.serveInstaller({kInstaller}, kInstaller.size());
         t.http.answers[kInstallerUrl].chunks = {kInstaller + "rm -rf ~\n"};
         t.http.answers[kInstallerUrl].headers.clear();
       },
       "Error: la firma no corresponde al instalador"},
      {"other key", kInstallerUrl,
       [](VersionCheckerTest& t) {
         t.serveInstaller({kInstaller}, kInstaller.size());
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
         t.http.answers[kInstallerUrl] = {0, {}, {}, "tiempo de espera agotado (sin datos)"};
       },
       "Error: tiempo de espera agotado (sin datos)"},
      {"no folder", kInstallerUrl, [](VersionCheckerTest& t) { t.folders.temp.clear(); },
       "Error: no temporary folder"},
      {"start fails", kInstallerUrl,
       [](VersionCheckerTest& t) {
         t.serveInstaller({kInstaller}, kInstaller.size());
         t.processes.failure = "no se pudo iniciar el instalador: Permission denied";
       },
       "Error: no se pudo iniciar el instalador: Permission denied"},
  };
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
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].first, 0);
}

TEST_F(VersionCheckerTest, ManualButtonLeavesOnceTheDesktopHasTheUrl) {
  http.answers[kInstallerUrl] = {500, {}, {}, {}};
  urls.answerLater = true;
  auto dialog = showDialog(kInstallerUrl);
  dialog->manual();
  executor.advance(std::chrono::milliseconds(1000));
  EXPECT_TRUE(exits.empty()) << "leaving now could stop the browser from starting";
  urls.pending.at(0).resolve(okStatus());
  executor.runUntilIdle();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].first, 0);
}

TEST_F(VersionCheckerTest, ManualButtonDoesNotWaitLongForADesktopThatNeverAnswers) {
  http.answers[kInstallerUrl] = {500, {}, {}, {}};
  urls.answerLater = true;
  auto dialog = showDialog(kInstallerUrl);
  dialog->manual();
  executor.advance(std::chrono::milliseconds(4999));
  EXPECT_TRUE(exits.empty());
  executor.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].first, 0);
}

TEST_F(VersionCheckerTest, ManualButtonWithoutUrlOnlyExits) {
  auto dialog = showDialog(std::nullopt);
  EXPECT_EQ(dialog->faces.size(), 2u) << "the first picture is already the error face";
  dialog->manual();
  EXPECT_TRUE(urls.launched.empty());
  ASSERT_EQ(exits.size(), 1u);
}

TEST_F(VersionCheckerTest, AFileThatIsNotAProgramGoesToTheDesktopHandler) {
  const std::string package = "!<arch>\ndebian-binary";
  const std::string url = "https://dl.example.org/orvia.deb";
  serveInstaller({package}, package.size(), url);
  showDialog(url);
  EXPECT_EQ(processes.started, std::vector<std::string>{"open " + (folders.temp / "orvia.deb").string()});
}

// A publisher's valid signature of another release must not start it: whoever
// controls the version document could otherwise force an old installer.
TEST_F(VersionCheckerTest, TheSignatureMustNameTheAnnouncedRelease) {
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
  scope.spawn(checker().showUpdateDialog("5.2.0", std::nullopt, kInstallerUrl), "dialog");
  executor.runUntilIdle();
  EXPECT_EQ(dialogs.dialog->faces.back().status, "Error: no se sabe qué versión del instalador se espera");
  EXPECT_TRUE(processes.started.empty());
}

TEST_F(VersionCheckerTest, ARealMinisignSignatureOfTheReleaseIsStartedAndOneOfAnOlderIsNot) {
  testing::MinisignTool tool(folders.temp.parent_path() / (folders.temp.filename().string() + ".keys"));
  if (!tool.available()) GTEST_SKIP() << testing::MinisignTool::missing();
  MinisignVerifier toolKey(tool.publicKey());
  verifierInUse = &toolKey;
  const auto signedFile = folders.temp.parent_path() / (folders.temp.filename().string() + ".keys") / "orvia-setup.sh";
  std::ofstream(signedFile, std::ios::binary) << kInstaller;
  for (const std::string comment : {"orvia 5.1.0+40 orvia-setup.sh", "orvia 5.2.0+60 orvia-setup.sh"}) {
    http.answers.clear();
    checker_.reset();
    serveInstaller({kInstaller}, kInstaller.size());
    http.answers[signatureUrl(kInstallerUrl)].chunks = {tool.sign(signedFile, comment).value_or("")};
    auto dialog = showDialog(kInstallerUrl);
    EXPECT_EQ(dialog->faces.back().failed, comment.find("5.1.0") != std::string::npos) << dialog->faces.back().status;
  }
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
    auto comment = real.verify(file, signature);
    if (move == Move::NewFileUnderTheName) std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "#!/bin/sh\necho swapped\n";
    return comment;
  }
};

TEST_F(VersionCheckerTest, TheFileThatStartsIsTheFileThatWasChecked) {
  // On the heap: GCC 12 at -O2 takes a local's address kept in the fixture
  // for a dangling pointer, though the fixture ends with the test.
  auto swapping = std::make_unique<SwappingVerifier>(verifier);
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
    EXPECT_EQ(processes.startedBytes[0], kInstaller) << static_cast<int>(move);
  }
}

TEST_F(VersionCheckerTest, TheAppEndsAfterCompletionEvenWhenTheDialogIsGone) {
  serveInstaller({kInstaller}, kInstaller.size());
  auto dialog = showDialog(kInstallerUrl);
  dialog->isAttached = false;
  executor.advance(Millis(3000));
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_FALSE(dialog->wasClosed);
}

}  // namespace
}  // namespace orvia
