// Twenty file downloads at once on loopback, with the real HTTP client and
// the private temporary folder. Downloads started by navigations are not
// limited (one file action per tab holds only for the page's own print,
// share and save requests), so all twenty run together, each with its own
// progress dialog: each must keep its own name and its own bytes, and the
// temporary folder must hold the twenty files and nothing half made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/downloads/downloads.h"
#include "app/platform/file_names.h"
#include "app/platform/glib/glib_executor.h"
#include "app/platform/glib/soup_http_client.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/files.h"
#include "app/platform/testing/loopback_server.h"
#include "app/platform/testing/scratch.h"
#include "app/platform/xdg_folders.h"

namespace orvia {
namespace {

constexpr int kDownloads = 20;

// Bytes that differ all along from every other file's, not only at the
// start, so that a piece of one file inside another shows.
std::string contentOf(int n) {
  std::string body = "%PDF-1.4 tarea " + std::to_string(n) + "\n";
  unsigned state = 2166136261u ^ static_cast<unsigned>(n);
  while (body.size() < 64 * 1024 + static_cast<std::size_t>(n) * 997) {
    state = state * 16777619u + 12345u;
    body.push_back(static_cast<char>(state >> 24));
  }
  return body;
}

// The name each server gives: percent-encoded UTF-8, as the platform's
// reports do; the expected name once read.
std::string encodedName(int n) { return "Tarea%20N%C2%BA%20" + std::to_string(n) + ".pdf"; }
std::string nameOf(int n) { return "Tarea Nº " + std::to_string(n) + ".pdf"; }

TEST(DownloadsLoadTest, TwentyAtOnceEachKeepTheirOwnNameAndBytes) {
  const std::filesystem::path home = testing::makeScratchFolder("orvia-downloads-load");
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  std::filesystem::create_directory(home / "elegidos");
  GlibExecutor executor;
  SoupHttpClient http;
  XdgFolders folders;
  testing::FakeCookieStore cookies;
  testing::FakeFileDialogs dialogs;
  testing::FakeSnackBar snacks;
  testing::FakeProgressDialogs progress;
  dialogs.holdOpen = true;  // the user answers when all are done, last first
  PlatformServices services;
  services.http = &http;
  services.cookies = &cookies;
  services.folders = &folders;
  services.fileDialogs = &dialogs;
  services.snacks = &snacks;
  services.progressDialogs = &progress;
  int reloads = 0;
  auto downloads = std::make_unique<Downloads>(
      executor, services,
      Downloads::ScreenHooks{[] { return true; }, [&] { ++reloads; }, []() -> Result<bool> { return true; }});

  testing::LoopbackServer server;
  for (int n = 1; n <= kDownloads; ++n) {
    // Slow heads and bodies in pieces: the twenty transfers interleave.
    server.routes["/sistema/md_tareas/descargar.php?id=" + std::to_string(n)] = {
        200,
        contentOf(n),
        {{"Content-Type", "application/pdf"},
         {"Content-Disposition", "attachment; filename*=UTF-8''" + encodedName(n)}},
        n % 2 == 0,  // half of them without a length, ended by the connection
        static_cast<unsigned>(100 + 10 * (kDownloads - n)),
        static_cast<unsigned>(20 + 5 * n)};
  }
  for (int n = 1; n <= kDownloads; ++n)
    downloads->_descargarArchivo(server.url("/sistema/md_tareas/descargar.php?id=" + std::to_string(n)), "descargable");

  const auto openDialogs = [&] {
    return std::count_if(progress.opened.begin(), progress.opened.end(), [](const auto& d) { return d->open; });
  };
  EXPECT_EQ(openDialogs(), kDownloads) << "every download shows its own progress at once";
  ASSERT_TRUE(testing::runUntil([&] { return dialogs.open.size() == kDownloads; }, std::chrono::seconds(40)))
      << dialogs.open.size() << " of " << kDownloads
      << " downloads were offered; snacks: " << (snacks.shown.empty() ? "none" : snacks.shown[0].text);
  EXPECT_EQ(openDialogs(), 0) << "each closed its own progress dialog";
  EXPECT_EQ(server.paths.size(), static_cast<std::size_t>(kDownloads)) << "one GET each";

  // While offered, each file waits in a folder of its own inside the
  // temporary folder: the twenty complete files under their names, no
  // partial file beside them.
  const std::filesystem::path temporary = folders.temporaryFolder().value();
  const auto filesIn = [](const std::filesystem::path& folder, bool nested) {
    std::map<std::string, std::string> files;
    std::vector<std::filesystem::path> all;
    if (nested) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) all.push_back(e.path());
    } else {
      for (const auto& e : std::filesystem::directory_iterator(folder)) all.push_back(e.path());
    }
    for (const auto& path : all) {
      if (std::filesystem::is_regular_file(path)) {
        files[pathText(path.filename())] = testing::readFile(path);
      } else if (!nested || !std::filesystem::is_directory(path)) {
        files["<not a file> " + pathText(path.filename())] = "";
      }
    }
    return files;
  };
  std::map<std::string, std::string> expected;
  for (int n = 1; n <= kDownloads; ++n) expected[nameOf(n)] = contentOf(n);
  const auto expectTheTwenty = [&](const std::map<std::string, std::string>& left, const std::string& when) {
    EXPECT_EQ(left.size(), expected.size()) << when << ": more or fewer files than downloads";
    for (const auto& [name, bytes] : left) {
      const auto it = expected.find(name);
      if (it == expected.end()) {
        ADD_FAILURE() << when << ": " << name << " was left in the temporary folder";
      } else {
        EXPECT_TRUE(bytes == it->second) << when << ": " << name << " holds another file's bytes or part of its own";
      }
    }
  };
  expectTheTwenty(filesIn(temporary, true), "while offered");

  // Each offer proposes its own file's name; the user saves each under it,
  // the last offered first.
  std::set<std::string> proposed;
  for (const auto& call : dialogs.calls) proposed.insert(call.suggestedName);
  EXPECT_EQ(proposed.size(), static_cast<std::size_t>(kDownloads));
  for (std::size_t i = dialogs.open.size(); i > 0; --i) {
    dialogs.open[i - 1].resolve(
        std::optional<std::filesystem::path>(home / "elegidos" / dialogs.calls[i - 1].suggestedName));
  }
  ASSERT_TRUE(testing::runUntil([&] { return snacks.shown.size() == kDownloads; }));
  for (int n = 1; n <= kDownloads; ++n) {
    EXPECT_TRUE(testing::readFile(home / "elegidos" / nameOf(n)) == contentOf(n)) << nameOf(n) << " saved wrong";
  }
  for (const auto& s : snacks.shown) EXPECT_TRUE(s.text.starts_with("Guardado: Tarea Nº ")) << s.text;
  EXPECT_EQ(reloads, kDownloads);
  EXPECT_EQ(downloads->downloadsInProgress(), 0u);
  // Once the offers end, the copies stay in the temporary folder itself.
  expectTheTwenty(filesIn(temporary, false), "after the offers");

  downloads.reset();
  unsetenv("XDG_CACHE_HOME");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace orvia
