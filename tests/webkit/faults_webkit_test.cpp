// Faults of downloads and of the page's save requests as a user meets them:
// real WebKitGTK views, the whole screen state and the app's own HTTP client
// against the demo platform, with the dialogs, snacks and share sheet
// answered by fakes. Each test looks at what the user is told and at what is
// left in the temporary, chosen and documents folders.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/platform/glib/soup_http_client.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/files.h"
#include "app/platform/testing/posix_faults.h"
#include "app/shell/screen_state.h"
#include "app/shell/tab_view_wiring.h"
#include "tests/webkit/webkit_test_support.h"

namespace orvia {
namespace {

using Json = nlohmann::json;
using testing::namesIn;
using testing::readFile;
using namespace webkit_tests;

constexpr const char* kDownloadsPage = "/sistema/md_descargas/descargas.php";
constexpr const char* kBridgePage = "/sistema/md_puente/puente.php";

class FaultsInWebKitTest : public ScreenTest {
 protected:
  // The first tab opens on `path` of the demo platform, the page `title`.
  void open(const std::string& path, const std::string& title) {
    char pattern[] = "/tmp/orvia-faults-XXXXXX";
    folder = ::mkdtemp(pattern);
    for (const char* sub : {"profile", "temp", "chosen", "docs"}) std::filesystem::create_directory(folder / sub);
    folders.temp = folder / "temp";
    folders.documents = folder / "docs";
    profile = std::make_unique<webkit::WebKitProfile>(executor, (folder / "profile").string());
    prefs.values["ultima_url"] = demo.url(path);
    dialogs.answer = std::optional(folder / "chosen" / "guardado.bin");

    PlatformServices services;
    services.http = &http;
    services.folders = &folders;
    services.fileDialogs = &dialogs;
    services.snacks = &snacks;
    services.progressDialogs = &progress;
    services.share = &share;
    services.urlLauncher = &launcher;
    Deployment d = productionDeployment();
    d.baseUrl = demo.url();
    d.allowedHosts[0] = d.allowedHosts[1] = d.allowedHosts[2] = "127.0.0.1";
    openScreen(
        services, d, [&] { return first().title == title && !first().isLoading; }, path + " never loaded");
  }
  void click(const std::string& id) {
    EXPECT_EQ(script("document.getElementById('" + id + "').click(); 'ok'"), "ok") << id;
  }
  void go(const std::string& path) { script("location.assign('" + path + "'); 'ok'"); }
  bool snacked() const { return !snacks.shown.empty(); }
  const testing::FakeSnackBar::Shown& lastSnack() const { return snacks.shown.back(); }
  // What the demo platform saw of its files, by method.
  std::vector<std::string> methodsFor(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : Json::parse(demo.get("/__demo/archivos")))
      if (r["path"] == path) out.push_back(r["method"]);
    return out;
  }
  // The names in temp, each checked to hold what was saved from it: the
  // temporary copy stays after a save, and only whole.
  std::vector<std::string> wholeCopiesInTemp() const {
    const std::string saved = readFile(folder / "chosen" / "guardado.bin");
    for (const auto& name : namesIn(folders.temp))
      EXPECT_EQ(readFile(folders.temp / name), saved) << name << " is not the whole file";
    return namesIn(folders.temp);
  }
  bool loggedStart(const std::string& prefix) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
  // The whole body of the demo's big file of `size` bytes.
  static std::string bigFile(std::size_t size) {
    std::string block(256, '\0');
    for (int i = 0; i < 256; ++i) block[static_cast<std::size_t>(i)] = static_cast<char>(i);
    std::string out;
    while (out.size() < size) out += block;
    out.resize(size);
    return out;
  }

  DemoPlatform demo;
  SoupHttpClient http;
  testing::FakeFolders folders;
  testing::FakeFileDialogs dialogs;
  testing::FakeSnackBar snacks;
  testing::FakeProgressDialogs progress;
  testing::FakeShareSheet share;
  testing::FakeUrlLauncher launcher;
};

// The generator's HEAD answers only after 20 s, past the probe's 15 s: the
// click is not stuck, the probe gives up as "desconocido", and the file is
// fetched and offered as any file is.
TEST_F(FaultsInWebKitTest, AProbeThatTimesOutStillGivesTheFileAndTheTabStaysOnItsPage) {
  open(kDownloadsPage, "Descargas");
  click("lento");
  ASSERT_TRUE(runUntil([&] { return snacked(); }, 25000)) << ::testing::PrintToString(log);
  EXPECT_TRUE(loggedStart("⚠️ HEAD falló para " + demo.url("/sistema/descargar_lento.php") + ": ")) << log.back();
  EXPECT_EQ(lastSnack().text, "Guardado: guardado.bin");
  EXPECT_EQ(methodsFor("/sistema/descargar_lento.php"), (std::vector<std::string>{"HEAD", "GET"}));
  EXPECT_TRUE(readFile(folder / "chosen" / "guardado.bin").starts_with("%PDF-1.4"));
  EXPECT_EQ(wholeCopiesInTemp(), (std::vector<std::string>{dialogs.calls.at(0).suggestedName}));
  EXPECT_TRUE(runUntil([&] { return first().url == demo.url(kDownloadsPage) && !first().isLoading; }))
      << "the tab is back on its page, not loading";
}

// The demo announces 1 MiB, sends half and hangs up.
TEST_F(FaultsInWebKitTest, ADownloadCutMidBodySaysSoAndLeavesNoFile) {
  open(kDownloadsPage, "Descargas");
  click("corte");
  ASSERT_TRUE(runUntil([&] { return snacked(); }));
  spin(300);
  ASSERT_EQ(snacks.shown.size(), 1u);
  EXPECT_TRUE(lastSnack().text.starts_with("❌ Error al descargar: ")) << lastSnack().text;
  EXPECT_EQ(lastSnack().color, SnackColor::Red);
  EXPECT_TRUE(dialogs.calls.empty()) << "no part of a file is offered";
  EXPECT_TRUE(namesIn(folders.temp).empty());
  EXPECT_TRUE(namesIn(folder / "chosen").empty());
}

// The temporary copy meets a full disk (a file-size limit on this process,
// which is where the app writes it) half-way through a 4 MiB file.
TEST_F(FaultsInWebKitTest, AFullDiskOnTheTemporaryCopySaysSoAndLeavesNothingHalfWritten) {
  open(kDownloadsPage, "Descargas");
  {
    testing::FileSizeLimit full(1024 * 1024);
    ASSERT_TRUE(full.applied());
    go("/archivos/grande.zip?size=4194304");
    ASSERT_TRUE(runUntil([&] { return snacked(); }));
  }
  // The message names the hidden folder of the partial file, inside temp.
  const std::string text = lastSnack().text;
  EXPECT_TRUE(text.starts_with("❌ Error al descargar: no se pudo escribir " + folders.temp.string() + "/")) << text;
  EXPECT_TRUE(text.ends_with(": File too large")) << text;
  EXPECT_EQ(lastSnack().color, SnackColor::Red);
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_TRUE(namesIn(folders.temp).empty());
  EXPECT_TRUE(namesIn(folder / "chosen").empty());
}

// The save dialog itself fails (a portal that is not there, say): the user
// is told, and the whole copy stays in the private folder.
TEST_F(FaultsInWebKitTest, ASaveDialogThatFailsSaysSoAndKeepsTheWholeCopy) {
  open(kDownloadsPage, "Descargas");
  dialogs.answer = Error{"portal no disponible"};
  click("guia");
  ASSERT_TRUE(runUntil([&] { return snacked(); }));
  EXPECT_EQ(lastSnack().text, "No se pudo guardar: portal no disponible");
  EXPECT_EQ(lastSnack().color, SnackColor::Red);
  EXPECT_TRUE(logged("Guardar como falló (portal no disponible) -> se deja en Temp"));
  EXPECT_EQ(readFile(folders.temp / "guia.pdf"), demo.get("/archivos/tareas/guia.pdf"));
  EXPECT_TRUE(namesIn(folder / "chosen").empty());
}

// The page's process dies while the app fetches a file on a slow line: the
// fetch is the app's own and goes on; the tab shows the card and comes back.
TEST_F(FaultsInWebKitTest, APageProcessKilledDuringADownloadLeavesTheFileWholeAndThePageComesBack) {
  open(kDownloadsPage, "Descargas");
  const std::size_t size = 4 * 1024 * 1024;
  go("/archivos/grande.zip?size=4194304&pausa=250");
  ASSERT_TRUE(runUntil([&] {
    return !progress.opened.empty() && !progress.opened[0]->progress.empty() &&
           progress.opened[0]->progress.back().first > 0;
  })) << "the transfer never started";
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(state->views().viewFor(first().id)->nativeWidget()));
  ASSERT_TRUE(runUntil([&] { return first().errorMessage.has_value(); }, 3000)) << "no card for the crash";
  EXPECT_FALSE(snacked()) << "the transfer was still going when the page died";
  ASSERT_TRUE(runUntil([&] { return snacked(); }));
  EXPECT_EQ(lastSnack().text, "Guardado: guardado.bin");
  EXPECT_EQ(readFile(folder / "chosen" / "guardado.bin"), bigFile(size));
  EXPECT_EQ(wholeCopiesInTemp(), std::vector<std::string>{"grande.zip"});
  EXPECT_TRUE(runUntil([&] { return !first().errorMessage && !first().isLoading; }, 10000)) << "no page came back";
  EXPECT_EQ(script("document.title"), "Descargas");
}

// A page asks to save a file; the save dialog fails, so the copy goes to the
// documents folder and the share sheet opens for it. With a documents folder
// that cannot be written either, the user is told why and nothing is left.
TEST_F(FaultsInWebKitTest, APageSaveWhoseDialogFailsFallsBackToDocumentsOrSaysWhyNot) {
  open(kBridgePage, "Pedidos a la app");
  dialogs.answer = Error{"portal no disponible"};
  click("descargar-nombre");
  ASSERT_TRUE(runUntil([&] { return !share.shared.empty(); })) << ::testing::PrintToString(log);
  EXPECT_TRUE(logged("Guardar como falló (portal no disponible) -> respaldo"));
  const auto copy = folders.documents / "Boletín 3.pdf";
  EXPECT_EQ(share.shared[0].files, std::vector<std::filesystem::path>{copy});
  EXPECT_TRUE(share.shared[0].bytes.starts_with("%PDF-1.4"));
  EXPECT_EQ(readFile(copy), share.shared[0].bytes) << "the copy is whole";
  EXPECT_TRUE(snacks.shown.empty()) << "a fallback that works says nothing";
  EXPECT_TRUE(namesIn(folders.temp).empty());

  folders.documents = testing::unwritableFolder(folder);
  click("descargar-nombre");
  ASSERT_TRUE(runUntil([&] { return snacked(); }));
  EXPECT_TRUE(lastSnack().text.starts_with("No se pudo descargar: no se pudo crear un archivo en " +
                                           folders.documents.string() + ": "))
      << lastSnack().text;
  EXPECT_EQ(lastSnack().color, SnackColor::Red);
  EXPECT_EQ(share.shared.size(), 1u) << "nothing to share";
  EXPECT_TRUE(namesIn(folders.temp).empty());
  if (folders.documents.parent_path() == folder) {
    EXPECT_TRUE(namesIn(folders.documents).empty());
    std::filesystem::permissions(folders.documents, std::filesystem::perms::owner_all);
  }
}

}  // namespace
}  // namespace orvia
