// File downloads from real WebKitGTK views, through the whole screen state:
// which links become files, the probe and the fetch with the page's
// cookies, naming, saving, duplicates, and what stays a page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform/glib/soup_http_client.h"
#include "app/platform/testing/fakes.h"
#include "app/shell/screen_state.h"
#include "tests/webkit/webkit_test_support.h"
#include "app/platform/testing/files.h"

namespace orvia {
namespace {

using testing::readFile;

using namespace webkit_tests;

// What the server sends for one address. An empty disposition means no Content-Disposition header
// goes out, and needsSession turns a request without the session cookie into a 403.
struct File {
  std::string type;
  std::string disposition;
  std::string body;
  bool needsSession = false;
};

// The platform on loopback: pages, files, and a session cookie.
class Platform {
 public:
  std::string base() const { return server_.url(); }
  std::map<std::string, std::string> pages;
  std::map<std::string, File> files;
  // Compares with the path as recorded in the request, which carries the query, so callers pass
  // "/exportar_notas.php?curso=5" in full, just as the keys of files do.
  std::vector<SeenRequest> to(const std::string& path) const {
    return server_.seenWhere([&](const SeenRequest& r) { return r.path == path; });
  }

 private:
  // Tries the registered files first, then refuses the rest of /archivos/, and answers anything
  // else with a page. HEAD and GET take the same way through, so a probe sees the type and
  // disposition that the fetch will get.
  void answer(SoupServerMessage* msg, const SeenRequest& r) {
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    if (auto f = files.find(r.path); f != files.end()) {
      // The cookie comes from an earlier page answer, so a probe or fetch sent without the view's
      // cookies ends here with 403 and the file is not saved.
      if (f->second.needsSession && r.header("Cookie").find("sesion=abc123") == std::string::npos) {
        soup_server_message_set_status(msg, 403, nullptr);
        return;
      }
      if (!f->second.disposition.empty())
        soup_message_headers_replace(out, "Content-Disposition", f->second.disposition.c_str());
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, f->second.type.c_str(), SOUP_MEMORY_COPY, f->second.body.data(),
                                       f->second.body.size());
      return;
    }
    // Has to follow the lookup in files: acta.zip lies under this prefix too and would turn into a
    // 404. Without this branch, no-existe.pdf would get the fallback page with status 200 and the
    // missing-file test would have no error to see.
    if (r.path.starts_with("/archivos/")) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    // Page answers hand out the session, the first home page included. HttpOnly hides it from
    // document.cookie, so a script in the page could not pass it on to a download.
    soup_message_headers_append(out, "Set-Cookie", "sesion=abc123; Path=/; HttpOnly");
    const auto p = pages.find(r.path);
    // An address without an entry still answers 200 with its own path as title. That is how
    // /descargar.php?vista=html turns out to be a page although its name suggests a file.
    LoopbackServer::respondHtml(msg, p != pages.end() ? p->second : "<!doctype html><title>" + r.path + "</title>");
  }

  // Declared after pages and files because the handler reads both: members are destroyed in
  // reverse order, so the server goes away before the maps it uses.
  LoopbackServer server_{[this](SoupServerMessage* msg, const std::string&, const SeenRequest& r) { answer(msg, r); }};
};

// Both folders are the same directory, so a file put in either one shows up when a test looks into
// tmp.
class TempFolders final : public FolderLocator {
 public:
  std::filesystem::path temp;
  Result<std::filesystem::path> temporaryFolder() override { return temp; }
  Result<std::filesystem::path> documentsFolder() override { return temp; }
};

// The two buttons are pinned to fixed places so that a real pointer can hit them: blob covers y 0
// to 150 and data y 200 to 350, both 300 wide. Their download names climb with ../../ to show that
// only the last part of a name is used.
const char* const kHomePage = R"HTML(<!doctype html><title>Inicio</title>
<a id="gen" href="/exportar_notas.php?curso=5">notas</a>
<a id="page-gen" href="/descargar.php?vista=html">vista</a>
<a id="blank" target="_blank" href="/certificado.pdf">certificado</a>
<a id="stored" href="/archivos/acta.zip">acta</a>
<a id="stored-attr" download href="/archivos/acta.zip">acta (download)</a>
<a id="missing" href="/archivos/no-existe.pdf">falta</a>
<button id="blob" style="position:fixed;left:0;top:0;width:300px;height:150px" onclick="const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['hola desde la página'], {type: 'text/plain'}));
  a.download = '../../Reporte: final.txt'; document.body.appendChild(a); a.click();">blob</button>
<button id="data" style="position:fixed;left:0;top:200px;width:300px;height:150px" onclick="const a = document.createElement('a');
  a.href = 'data:text/csv;charset=utf-8,a%2Cb%0A1%2C2'; a.download = '../../notas.csv';
  document.body.appendChild(a); a.click();">data</button>
)HTML";

class DownloadsInWebKitTest : public ScreenTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder = std::filesystem::temp_directory_path() / ("orvia-dl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "tmp");
    std::filesystem::create_directories(folder / "elegido");
    folders.temp = folder / "tmp";
    profile = std::make_unique<webkit::WebKitProfile>(executor, (folder / "perfil").string());
    platform.pages["/sistema/inicio.php"] = kHomePage;
    // The name is percent-encoded UTF-8: %20 is a space and %C3%B1 is ñ, so the dialog must
    // suggest "Notas finales ñ.pdf".
    platform.files["/exportar_notas.php?curso=5"] = {
        "application/pdf", "attachment; filename*=UTF-8''Notas%20finales%20%C3%B1.pdf", "%PDF-1.4 notas", true};
    // With no disposition, the suggested name has to come from the address: certificado.pdf.
    platform.files["/certificado.pdf"] = {"application/pdf", "", "%PDF-1.4 cert", false};
    platform.files["/archivos/acta.zip"] = {"application/zip", "", "PK acta", false};
    prefs.values["ultima_url"] = platform.base() + "/sistema/inicio.php";
    // The fake dialog answers with this path whatever name is suggested. Tests therefore check the
    // suggestion in dialogs.calls and the content in guardado.bin.
    dialogs.answer = std::optional<std::filesystem::path>(folder / "elegido" / "guardado.bin");

    PlatformServices services;
    services.http = &http;
    services.folders = &folders;
    services.fileDialogs = &dialogs;
    services.snacks = &snacks;
    services.progressDialogs = &progress;
    services.urlLauncher = &launcher;
    Deployment d = productionDeployment();
    d.baseUrl = platform.base();
    // The allowed hosts become the loopback address, so the links on the home page count as the
    // platform's own and not as foreign ones.
    d.allowedHosts[0] = d.allowedHosts[1] = d.allowedHosts[2] = "127.0.0.1";
    openScreen(
        services, d, [&] { return first().title == "Inicio"; }, "the home page never loaded");
  }
  void click(const std::string& id) { script("document.getElementById('" + id + "').click()"); }
  // A click of the X server's pointer inside the window (at its top left
  // corner on Xvfb, which has no window manager).
  void realClick(int x, int y) {
    spin(300);
    const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Searches the whole list and not just the last message, so a later snack does not hide the
  // success that tests wait for.
  bool saidSaved() const {
    return std::any_of(snacks.shown.begin(), snacks.shown.end(),
                       [](const auto& s) { return s.text.starts_with("Guardado: "); });
  }
  // Returns the methods of all requests to the path in order of arrival, HEAD included, so front()
  // tells whether a probe came first.
  std::vector<std::string> gets(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : platform.to(path)) out.push_back(r.method);
    return out;
  }

  Platform platform;
  SoupHttpClient http;
  TempFolders folders;
  testing::FakeFileDialogs dialogs;
  testing::FakeSnackBar snacks;
  testing::FakeProgressDialogs progress;
  testing::FakeUrlLauncher launcher;
};

TEST_F(DownloadsInWebKitTest, AGeneratorIsProbedAndFetchedWithTheSessionAndSaved) {
  click("gen");
  ASSERT_TRUE(runUntil([&] { return saidSaved(); }));
  const auto requests = platform.to("/exportar_notas.php?curso=5");
  // A third request would mean that the view had also loaded the link itself.
  ASSERT_EQ(requests.size(), 2u) << "one probe, one fetch, nothing from the view";
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].method, "GET");
  for (const auto& r : requests) {
    EXPECT_NE(r.header("Cookie").find("sesion=abc123"), std::string::npos) << "the page's cookie goes along";
    EXPECT_EQ(r.header("User-Agent"), "ORVIA-Vantix");
  }
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "Guardar como");
  EXPECT_EQ(dialogs.calls[0].suggestedName, "Notas finales ñ.pdf");
  EXPECT_EQ(readFile(folder / "elegido" / "guardado.bin"), "%PDF-1.4 notas");
  EXPECT_EQ(snacks.shown.back().text, "Guardado: guardado.bin");
  EXPECT_EQ(progress.openCount(), 0u);
  ASSERT_FALSE(progress.opened.empty());
  EXPECT_EQ(progress.opened[0]->text, "Descargando...");
  EXPECT_EQ(first().url, platform.base() + "/sistema/inicio.php") << "the tab stays on its page";
}

TEST_F(DownloadsInWebKitTest, TheSameFileTwiceWithinTenSecondsIsFetchedOnce) {
  click("stored");
  click("stored-attr");  // the engine's own download event for the same URL
  click("stored");
  ASSERT_TRUE(runUntil([&] { return saidSaved(); }));
  // saidSaved() is true after the first save; the extra time lets a second fetch or dialog show up
  // before the counts are checked.
  spin(800);
  // The engine may send its own request before it hands the file over; the
  // app fetches once.
  const auto requests = platform.to("/archivos/acta.zip");
  // The user agent tells the app's fetch from a request of the engine, which may also be a GET for
  // this address.
  EXPECT_EQ(
      std::count_if(requests.begin(), requests.end(),
                    [](const SeenRequest& r) { return r.method == "GET" && r.header("User-Agent") == "ORVIA-Vantix"; }),
      1);
  EXPECT_EQ(dialogs.calls.size(), 1u);
}

TEST_F(DownloadsInWebKitTest, AGeneratorThatAnswersAPageLoadsAsAPage) {
  click("page-gen");
  ASSERT_TRUE(runUntil([&] { return first().url == platform.base() + "/descargar.php?vista=html"; }));
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_EQ(gets("/descargar.php?vista=html").front(), "HEAD") << "probed first, then loaded";
}

TEST_F(DownloadsInWebKitTest, ANewWindowForAFileDownloadsAndOpensNoTab) {
  click("blank");
  ASSERT_TRUE(runUntil([&] { return saidSaved(); }));
  EXPECT_EQ(state->tabs().size(), 1u);
  EXPECT_EQ(dialogs.calls.at(0).suggestedName, "certificado.pdf");
}

TEST_F(DownloadsInWebKitTest, AMissingFileEndsWithTheErrorAndNoDialog) {
  click("missing");
  ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); }));
  spin(300);
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_TRUE(std::any_of(snacks.shown.begin(), snacks.shown.end(), [](const auto& s) {
    return s.text == "❌ Error al descargar: Exception: HTTP 404" && s.color == SnackColor::Red;
  })) << snacks.shown.back().text;
  // The folder exists since SetUp, so being empty means that the failed download left nothing in
  // it.
  EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp")) << "no half file is left";
}

TEST_F(DownloadsInWebKitTest, FilesThePageMakesItselfAreSavedThroughTheEngine) {
  // WebKit saves a page's file only on a real click: the pointer presses.
  realClick(150, 275);
  ASSERT_TRUE(runUntil([&] { return saidSaved(); })) << ::testing::PrintToString(log);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].suggestedName, "notas.csv");
  // The data address decodes %2C to a comma and %0A to a line break, so a%2Cb%0A1%2C2 becomes two
  // rows of two cells.
  EXPECT_EQ(readFile(folder / "elegido" / "guardado.bin"), "a,b\n1,2");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "tmp"))
    EXPECT_EQ(entry.path().parent_path(), folder / "tmp") << "the page's name never leaves the private folder";
  EXPECT_TRUE(launcher.launched.empty());
}

}  // namespace
}  // namespace orvia
