// Where each event of a tab's view goes in the app and what the view is
// told, on views the test drives. That WebKit raises these events for the
// page's clicks, windows and files is shown by the suites in tests/webkit/.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/screen_state_test.h"
#include "app/platform/testing/scratch.h"
#include "app/platform/testing/files.h"

namespace orvia {
namespace {

using testing::readFile;

using D = NavigationDecision;

// Starts the screen on fakes and plays the engine's part: the tests raise events on the first
// tab's view and read what the app asked of the launcher, the HTTP client, the dialogs and the
// view's controller. Those records pile up, so a test that goes through several cases clears the
// ones it compares.
class ViewEventsTest : public screen_state_test::StartedScreenTest {
 protected:
  void SetUp() override {
    folder = testing::makeScratchFolder("orvia-view-events");
    std::filesystem::create_directories(folder / "tmp");
    std::filesystem::create_directories(folder / "elegido");
    folders.temp = folder / "tmp";
    // The file dialog gives this one path for every save, so a second save replaces the first,
    // whose content must be read before.
    dialogs.answer = std::optional<std::filesystem::path>(folder / "elegido" / "guardado.bin");
    services.browserViews = &factory;
    services.urlLauncher = &launcher;
    services.http = &http;
    services.cookies = &cookies;
    services.folders = &folders;
    services.fileDialogs = &dialogs;
    services.snacks = &snacks;
    services.progressDialogs = &progress;
    // The services are filled in before the screen starts, as the start already makes the first
    // tab's view.
    start(productionDeployment());
    view = factory.made.at(0);
    // The engine's report that the view exists; without it the tab has no controller. What the app
    // then asks of the controller is cleared below, so the tests see only the calls they cause.
    view->events.onCreated(view->controller);
    loop.runUntilIdle();
    view->controller->calls.clear();
  }
  void TearDown() override {
    StartedScreenTest::TearDown();
    std::filesystem::remove_all(folder);
  }

  static NavigationRequest request(std::string url, FrameKind frame = FrameKind::Main, std::string method = "GET") {
    NavigationRequest r;
    r.url = std::move(url);
    r.frame = frame;
    r.method = std::move(method);
    // There is no Referer here, which is what makes a gateway GET count as not yet reloaded.
    r.headers = Headers{{"User-Agent", "x"}};
    return r;
  }
  std::vector<std::string> snackTexts() const {
    std::vector<std::string> out;
    for (const auto& s : snacks.shown) out.push_back(s.text);
    return out;
  }

  std::filesystem::path folder;
  testing::FakeUrlLauncher launcher;
  testing::FakeHttpClient http;
  testing::FakeCookieStore cookies;
  testing::FakeFolders folders;
  testing::FakeFileDialogs dialogs;
  testing::FakeSnackBar snacks;
  testing::FakeProgressDialogs progress;
  std::shared_ptr<testing::FakeBrowserViewFactory::Made> view;
};

TEST_F(ViewEventsTest, NavigationsStayInTheTabOrGoToTheSystem) {
  struct Case {
    NavigationRequest request;
    D decision;
    std::vector<std::string> launched;
  };
  // The whole host decides, not how it begins: orviaaula.com.evil.example is no platform host and
  // goes to the system. A Zoom link is rewritten for its app: /j/85512345678?pwd=clave becomes
  // confno=85512345678 and pwd=clave.
  const Case cases[] = {
      {request("https://app.orviaaula.com/sistema/curso.php"), D::Allow, {}},
      {request("https://es.wikipedia.org/wiki/Quito"), D::Cancel, {"https://es.wikipedia.org/wiki/Quito"}},
      {request("https://orviaaula.com.evil.example/"), D::Cancel, {"https://orviaaula.com.evil.example/"}},
      {request("mailto:secretaria@colegio.ec"), D::Cancel, {"mailto:secretaria@colegio.ec"}},
      {request("tel:+593991234567"), D::Cancel, {"tel:+593991234567"}},
      {request("whatsapp://send?phone=593"), D::Cancel, {"whatsapp://send?phone=593"}},
      {request("https://us02web.zoom.us/j/85512345678?pwd=clave"),
       D::Cancel,
       {"zoommtg://us02web.zoom.us/join?action=join&confno=85512345678&pwd=clave"}},
      {request("https://meet.jit.si/clase"), D::Allow, {}},
      // Frames load in place, whatever their host.
      {request("https://es.wikipedia.org/wiki/Quito", FrameKind::Sub), D::Allow, {}},
      {request("https://ads.example/collect", FrameKind::Sub, "POST"), D::Allow, {}},
      // A gateway's POST cannot be sent again: it goes as it is.
      {request("https://pay.payphonetodoesposible.com/confirmar", FrameKind::Main, "POST"), D::Allow, {}},
  };
  for (const auto& c : cases) {
    launcher.launched.clear();
    view->controller->calls.clear();
    EXPECT_EQ(view->beforeNavigation(loop, c.request), c.decision) << c.request.url;
    EXPECT_EQ(launcher.launched, c.launched) << c.request.url;
    // Allow lets the view go on by itself, and Cancel hands these addresses to the system; in
    // neither case is the controller told to load.
    EXPECT_TRUE(view->controller->calls.empty()) << c.request.url << ": the view was told to load";
  }
  EXPECT_EQ(state->tabs().size(), 1u);
}

// Two steps for one address. The first request, without a referrer, is cancelled and the app has
// the view load it with the Referer header. That load comes back as a second request, which must
// be decided for good, or the two would go round for ever.
TEST_F(ViewEventsTest, AGatewayGetIsLoadedAgainInItsViewWithThePlatformAsReferrer) {
  struct Case {
    std::string url;
    D withReferrer;  // when the view's own load comes back with the referrer
    std::vector<std::string> launched;
  };
  // An address that only looks like a gateway takes the first step too; it is caught at the
  // second, where it goes to the system.
  const Case cases[] = {
      {"https://pay.payphonetodoesposible.com/pagar?id=7", D::Allow, {}},
      // Named like a gateway: the platform's load never reaches it.
      {"https://paypal.com.evil.example/login", D::Cancel, {"https://paypal.com.evil.example/login"}},
  };
  for (const auto& c : cases) {
    launcher.launched.clear();
    view->controller->calls.clear();
    view->controller->loadHeaders.clear();
    EXPECT_EQ(view->beforeNavigation(loop, request(c.url)), D::Cancel) << c.url;
    EXPECT_EQ(view->controller->calls, std::vector<std::string>{"load " + c.url});
    ASSERT_EQ(view->controller->loadHeaders.size(), 1u) << c.url;
    EXPECT_EQ(view->controller->loadHeaders[0], (Headers{{"Referer", "https://app.orviaaula.com/"}})) << c.url;

    NavigationRequest again = request(c.url);
    again.headers = view->controller->loadHeaders[0];
    EXPECT_EQ(view->beforeNavigation(loop, again), c.withReferrer) << c.url;
    // The record was not cleared after the first step, so one entry means that the second added
    // none.
    EXPECT_EQ(view->controller->calls.size(), 1u) << c.url << " was loaded again and again";
    EXPECT_EQ(launcher.launched, c.launched) << c.url;
  }

  // A popup asks with its own view: that view loads, not the tab's.
  view->controller->calls.clear();
  auto popup = std::make_shared<testing::FakeBrowserController>();
  NavigationRequest fromPopup = request(cases[0].url);
  // The earlier requests named no controller and were loaded in the tab's own; a request that
  // names one is loaded there.
  fromPopup.controller = popup;
  EXPECT_EQ(view->beforeNavigation(loop, fromPopup), D::Cancel);
  EXPECT_EQ(popup->calls, std::vector<std::string>{"load " + cases[0].url});
  EXPECT_TRUE(view->controller->calls.empty());
}

TEST_F(ViewEventsTest, NewWindowsOpenTabsOrGoToTheSystemAndEmptyOnesAreLeftToTheView) {
  struct Case {
    std::string url;
    NewWindowHandling handling;
    std::optional<std::string> newTab;
    std::vector<std::string> launched;
  };
  const Case cases[] = {
      {"https://app.orviaaula.com/sistema/curso.php",
       NewWindowHandling::Handled,
       "https://app.orviaaula.com/sistema/curso.php",
       {}},
      {"", NewWindowHandling::NotHandled, std::nullopt, {}},
      {"about:blank", NewWindowHandling::NotHandled, std::nullopt, {}},
      {"https://es.wikipedia.org/x", NewWindowHandling::Handled, std::nullopt, {"https://es.wikipedia.org/x"}},
      {"mailto:secretaria@colegio.ec", NewWindowHandling::Handled, std::nullopt, {"mailto:secretaria@colegio.ec"}},
  };
  for (const auto& c : cases) {
    launcher.launched.clear();
    // Read again for each case, because the tab opened by the first one stays.
    const std::size_t tabsBefore = state->tabs().size();
    EXPECT_EQ(view->newWindow(loop, c.url), c.handling) << c.url;
    EXPECT_EQ(launcher.launched, c.launched) << c.url;
    if (c.newTab) {
      ASSERT_EQ(state->tabs().size(), tabsBefore + 1) << c.url;
      EXPECT_EQ(state->tabs().back()->url, *c.newTab);
      EXPECT_EQ(state->activeTabId(), state->tabs().back()->id) << "the new tab is shown";
    } else {
      EXPECT_EQ(state->tabs().size(), tabsBefore) << c.url;
    }
  }
}

TEST_F(ViewEventsTest, FilesFromDownloadStartsAndNewWindowsAreFetchedByTheAppOnce) {
  const std::string acta = "https://app.orviaaula.com/archivos/acta.zip";
  const std::string certificado = "https://app.orviaaula.com/archivos/certificado.pdf";
  http.answers[acta] = {200, {{"content-type", "application/zip"}}, {"PK acta"}, std::nullopt};
  http.answers[certificado] = {200, {{"content-type", "application/pdf"}}, {"%PDF-1.4 cert"}, std::nullopt};

  view->downloadStarted(acta);
  view->downloadStarted(acta);  // the engine's own event for the same link
  loop.runUntilIdle();
  EXPECT_EQ(http.requests.size(), 1u);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  // The suggested name is the last part of the address, as the answer has no content-disposition.
  EXPECT_EQ(dialogs.calls[0].suggestedName, "acta.zip");
  EXPECT_EQ(readFile(folder / "elegido" / "guardado.bin"), "PK acta");

  // A window whose address is a file ends as a download: it is handled, so the view opens nothing,
  // and the file is saved over the first one.
  EXPECT_EQ(view->newWindow(loop, certificado), NewWindowHandling::Handled);
  loop.runUntilIdle();
  EXPECT_EQ(state->tabs().size(), 1u) << "a file opens no tab";
  ASSERT_EQ(dialogs.calls.size(), 2u);
  EXPECT_EQ(dialogs.calls[1].suggestedName, "certificado.pdf");
  EXPECT_EQ(readFile(folder / "elegido" / "guardado.bin"), "%PDF-1.4 cert");
  EXPECT_EQ(snackTexts(), (std::vector<std::string>{"Guardado: guardado.bin", "Guardado: guardado.bin"}));
}

TEST_F(ViewEventsTest, FilesThePageMakesAreWrittenInThePrivateFolderThenOffered) {
  // The address carries its text in percent-encoding: %2C is a comma and %0A a line break, so it
  // holds the same two lines that are written below.
  const PageMadeFile file{"data:text/csv;charset=utf-8,a%2Cb%0A1%2C2", "notas.csv", "text/csv"};
  struct Case {
    const char* name;
    bool temporaryFolder;
    std::optional<std::string> failure;
    bool written;  // false: the download is cancelled
    bool kept;     // the copy stays in the private folder
    std::vector<std::string> snacks;
    std::size_t dialogs;
  };
  // Where the finished file ends up. It is written one folder deeper, under a folder of its own,
  // and stands directly in tmp only after the engine has reported success.
  const std::string place = (folder / "tmp" / "notas.csv").string();
  const Case cases[] = {
      {"written", true, std::nullopt, true, true, {"Guardado: guardado.bin"}, 1},
      {"failed", true, "network error", true, false, {"❌ Error al descargar: network error"}, 0},
      {"no private folder", false, std::nullopt, false, false, {"❌ Error al descargar: no temporary folder"}, 0},
  };
  for (const auto& c : cases) {
    snacks.shown.clear();
    dialogs.calls.clear();
    // The first case leaves its copy here, which would make the later ones seem to have kept one.
    std::filesystem::remove(place);
    // An empty path stands for a missing temporary folder; the engine then gets no place and the
    // download is cancelled.
    folders.temp = c.temporaryFolder ? folder / "tmp" : std::filesystem::path();
    // Written in a folder of its own inside the private one, under its name.
    const auto at = view->pageMadeFile(file, "a,b\n1,2", c.failure);
    ASSERT_EQ(at.has_value(), c.written) << c.name;
    if (at) {
      EXPECT_EQ(std::filesystem::path(*at).filename(), "notas.csv") << c.name;
      EXPECT_EQ(std::filesystem::path(*at).parent_path().parent_path(), folder / "tmp") << c.name;
    }
    loop.runUntilIdle();
    EXPECT_EQ(snackTexts(), c.snacks) << c.name;
    EXPECT_EQ(dialogs.calls.size(), c.dialogs) << c.name;
    EXPECT_EQ(std::filesystem::exists(place), c.kept) << c.name;
  }
  // Read after all three cases: the other two opened no dialog and left the first case's file as
  // it was.
  EXPECT_EQ(readFile(folder / "elegido" / "guardado.bin"), "a,b\n1,2") << "the written file was saved";
}

TEST_F(ViewEventsTest, PlatformPagesGetPermissionsWithoutAPromptAndOthersNothingWithoutOne) {
  const std::vector<std::string> asked[] = {{"camera", "microphone"}, {"geolocation"}, {"notifications"}, {"other"}};
  for (const auto& resources : asked) {
    EXPECT_TRUE(view->permission(loop, {"https://app.orviaaula.com", resources})) << resources.front();
    EXPECT_TRUE(view->permission(loop, {"https://meet.orviaaula.com", resources})) << resources.front();
    // No way to ask on this desktop: a page outside the platform gets none.
    EXPECT_FALSE(view->permission(loop, {"https://video.example", resources})) << resources.front();
    // The origin of a page without one of its own, such as a sandboxed frame, is written "null";
    // it matches no platform host.
    EXPECT_FALSE(view->permission(loop, {"null", resources})) << resources.front();
  }
  EXPECT_TRUE(snacks.shown.empty());
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(ViewEventsTest, AViewThatOutlivesItsScreenDecidesNothingMore) {
  // The test's own pointer keeps the view's record and its events after the screen is gone, so
  // they can still be raised.
  state->dispose();
  state.reset();
  EXPECT_TRUE(view->destroyed);
  EXPECT_EQ(view->beforeNavigation(loop, request("https://app.orviaaula.com/sistema/")), D::Cancel);
  // Handled with nobody to open it: the window is dropped, not left to the view.
  EXPECT_EQ(view->newWindow(loop, "https://app.orviaaula.com/sistema/curso.php"), NewWindowHandling::Handled);
  view->downloadStarted("https://app.orviaaula.com/archivos/acta.zip");
  EXPECT_EQ(view->pageMadeFile({"data:,x", "x.txt", "text/plain"}, "x"), std::nullopt);
  loop.runUntilIdle();
  EXPECT_TRUE(http.requests.empty());
  EXPECT_TRUE(launcher.launched.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp"));
}

}  // namespace
}  // namespace orvia
