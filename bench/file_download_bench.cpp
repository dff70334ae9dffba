// A file download on loopback, beside curl in the same run.
//   orvia_bench_file_download [SIZE_MB]   (default 200)
// Starts the demo platform, lets curl fetch SIZE_MB of a stored file to a
// file, then runs the app's own download (libsoup client, the body streamed
// to the private temporary folder, progress per chunk, the save dialog
// answered at once and the chosen copy written) on the same URL. Prints both
// throughputs, their ratio and the app's resident-memory growth.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/downloads/downloads.h"
#include "app/platform/glib/glib_executor.h"
#include "app/platform/glib/soup_http_client.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/xdg_folders.h"
#include "bench/loopback_bench.h"

using namespace orvia;
using bench::rssKb;
using bench::Steady;

namespace {

// Samples memory as the body arrives and notes when it has all arrived.
struct Watch final : ProgressDialogs {
  long peak = 0;
  long reports = 0;
  Steady::time_point complete;
  std::unique_ptr<ProgressHandle> open(std::string) override { return std::make_unique<Handle>(*this); }
  struct Handle final : ProgressHandle {
    explicit Handle(Watch& w) : watch(w) {}
    void close() override {}
    void progress(std::int64_t received, std::optional<std::int64_t> total) override {
      if (++watch.reports % 64 == 0) watch.peak = std::max(watch.peak, rssKb());
      if (total && received == *total) {
        watch.complete = Steady::now();
        watch.peak = std::max(watch.peak, rssKb());
      }
    }
    Watch& watch;
  };
};

}  // namespace

int main(int argc, char** argv) {
  const long long sizeMb = argc > 1 ? std::stoll(argv[1]) : 200;
  const long long bytes = sizeMb * 1024 * 1024;
  const std::filesystem::path scratch = bench::makeScratch();
  bench::DemoServer server(scratch);
  if (!server.started()) return 1;
  const std::string url = server.url("/archivos/grande.zip?size=" + std::to_string(bytes));

  // curl before and after the app, the faster run counts (a warm server
  // and page cache for both).
  double curlSeconds = bench::curlSeconds(url, scratch);

  GlibExecutor executor;
  SoupHttpClient http;
  XdgFolders folders;
  testing::FakeFileDialogs dialogs;
  dialogs.answer = std::optional<std::filesystem::path>(scratch / "elegida.zip");
  testing::FakeSnackBar snacks;
  Watch watch;
  PlatformServices services;
  services.http = &http;
  services.folders = &folders;
  services.fileDialogs = &dialogs;
  services.snacks = &snacks;
  services.progressDialogs = &watch;
  Downloads downloads(executor, services, {[] { return true; }, [] {}, []() -> Result<bool> { return false; }});

  const long rssBefore = rssKb();
  watch.peak = rssBefore;
  const auto a0 = Steady::now();
  downloads._descargarArchivo(url, "descargable");
  while (snacks.shown.empty()) g_main_context_iteration(nullptr, TRUE);
  const auto a2 = Steady::now();
  curlSeconds = std::min(curlSeconds, bench::curlSeconds(url, scratch));
  server.stop();
  std::error_code ec;
  const auto saved = std::filesystem::file_size(scratch / "elegida.zip", ec);
  std::filesystem::remove_all(scratch);
  if (watch.complete == Steady::time_point{}) {
    std::cerr << "download failed: " << snacks.shown[0].text << "\n";
    return 1;
  }
  const double appSeconds = std::chrono::duration<double>(watch.complete - a0).count();
  const double savedSeconds = std::chrono::duration<double>(a2 - a0).count();
  const double mb = static_cast<double>(bytes) / 1048576.0;
  std::printf("size            %lld MiB (chosen copy %llu bytes; %s)\n", sizeMb, static_cast<unsigned long long>(saved),
              snacks.shown[0].text.c_str());
  std::printf("curl            %.2f s  %.0f MiB/s\n", curlSeconds, mb / curlSeconds);
  std::printf("app transfer    %.2f s  %.0f MiB/s  (%ld progress reports)\n", appSeconds, mb / appSeconds,
              watch.reports);
  std::printf("app with copy   %.2f s  (until the chosen copy is written)\n", savedSeconds);
  std::printf("ratio app/curl  %.2f  (aim >= 0.80)\n", curlSeconds / appSeconds);
  std::printf("RSS growth      %.1f MiB  (aim <= 16)\n", static_cast<double>(watch.peak - rssBefore) / 1024.0);
  return 0;
}
