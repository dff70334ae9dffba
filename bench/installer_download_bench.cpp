// Installer download on loopback, beside curl in the same run.
//   orvia_bench_installer_download [SIZE_MB]   (default 1024)
// Starts the demo platform, lets curl fetch SIZE_MB to a file, then runs the
// app's own download path (libsoup client, chunk-by-chunk file writes,
// progress report per chunk) on the same URL, and prints both throughputs,
// their ratio and the app's resident-memory growth during the download.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/platform/glib/glib_executor.h"
#include "app/platform/glib/soup_http_client.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/xdg_folders.h"
#include "app/update/version_checker.h"
#include "bench/loopback_bench.h"

using namespace orvia;
using bench::rssKb;
using bench::Steady;

namespace {

// Nothing is verified or started here: the bench stops at the end of the body.
struct RefuseAll final : InstallerVerifier {
  Result<std::string> verify(int, std::string_view) override { return Error{"bench"}; }
};

}  // namespace

int main(int argc, char** argv) {
  const long long sizeMb = argc > 1 ? std::stoll(argv[1]) : 1024;
  const long long bytes = sizeMb * 1024 * 1024;
  const std::filesystem::path scratch = bench::makeScratch();
  bench::DemoServer server(scratch);
  if (!server.started()) return 1;
  const std::string url = server.url("/orvia/descargas/bench.bin?size=" + std::to_string(bytes));
  const double curlSeconds = bench::curlSeconds(url, scratch);

  GlibExecutor executor;
  SoupHttpClient http;
  XdgFolders folders;
  testing::FakeProcessLauncher processes;
  RefuseAll verifier;
  PlatformServices services;
  services.http = &http;
  services.folders = &folders;
  services.processes = &processes;
  services.installerVerifier = &verifier;
  VersionChecker checker({executor, "", services, nullptr, [](int) {}});
  TaskScope scope(executor);

  const long rssBefore = rssKb();
  long rssPeak = rssBefore;
  long reports = 0;
  bool done = false;
  std::string error;
  const auto a0 = Steady::now();
  Steady::time_point a1;
  scope.spawn(checker._descargarYEjecutar([] {},
                                          [&](std::string e) {
                                            error = e;
                                            done = true;
                                          },
                                          [&](double, std::string text) {
                                            if (++reports % 256 == 0) rssPeak = std::max(rssPeak, rssKb());
                                            if (text.rfind("Descarga completada", 0) == 0) {
                                              a1 = Steady::now();
                                              rssPeak = std::max(rssPeak, rssKb());
                                            }
                                          },
                                          url),
              "bench");
  while (!done) g_main_context_iteration(nullptr, TRUE);
  server.stop();
  std::error_code ec;
  const auto written =
      std::filesystem::file_size(scratch / "cache" / "ORVIA" / "tmp" / ("bench.bin_size=" + std::to_string(bytes)), ec);
  const double appSeconds = std::chrono::duration<double>(a1 - a0).count();
  std::filesystem::remove_all(scratch);
  if (a1 == Steady::time_point{}) {
    std::cerr << "download failed: " << error << "\n";
    return 1;
  }
  const double mb = static_cast<double>(bytes) / 1048576.0;
  std::printf("size            %lld MiB (app wrote %llu bytes)\n", sizeMb, static_cast<unsigned long long>(written));
  std::printf("curl            %.2f s  %.0f MiB/s\n", curlSeconds, mb / curlSeconds);
  std::printf("app             %.2f s  %.0f MiB/s  (%ld progress reports)\n", appSeconds, mb / appSeconds, reports);
  std::printf("ratio app/curl  %.2f  (aim >= 0.80)\n", curlSeconds / appSeconds);
  std::printf("RSS growth      %.1f MiB  (aim <= 16)\n", static_cast<double>(rssPeak - rssBefore) / 1024.0);
  return 0;
}
