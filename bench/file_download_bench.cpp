// A file download on loopback, beside curl in the same run.
//   orvia_bench_file_download [SIZE_MB]   (default 200)
// Starts the demo platform, lets curl fetch SIZE_MB of a stored file to a
// file, then runs the app's own download (libsoup client, the body streamed
// to the private temporary folder, progress per chunk, the save dialog
// answered at once and the chosen copy written) on the same URL. Prints both
// throughputs, their ratio and the app's resident-memory growth.
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "app/downloads/downloads.h"
#include "app/platform/glib/glib_executor.h"
#include "app/platform/glib/soup_http_client.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/xdg_folders.h"

using namespace orvia;
using Steady = std::chrono::steady_clock;

namespace {

long rssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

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
  char pattern[] = "/tmp/orvia-bench-XXXXXX";
  const std::filesystem::path scratch = mkdtemp(pattern);
  setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);

  const std::string root = ORVIA_SOURCE_DIR;
  const std::string portFile = (scratch / "port").string();
  const std::string serverCmd = "python3 " + root + "/tools/demo_platform/server.py --port 0 --port-file " +
                                portFile + " >/dev/null 2>&1 & echo $!";
  FILE* p = popen(serverCmd.c_str(), "r");
  long serverPid = 0;
  if (fscanf(p, "%ld", &serverPid) != 1) return 1;
  pclose(p);
  std::string port;
  for (int i = 0; i < 100 && port.empty(); ++i) {
    g_usleep(100000);
    std::ifstream(portFile) >> port;
  }
  const std::string url = "http://127.0.0.1:" + port + "/archivos/grande.zip?size=" + std::to_string(bytes);

  // curl before and after the app, the faster run counts (a warm server
  // and page cache for both).
  const auto runCurl = [&] {
    const auto c0 = Steady::now();
    const std::string curl = "curl -s -o " + (scratch / "curl.bin").string() + " '" + url + "'";
    if (std::system(curl.c_str()) != 0) std::cerr << "curl failed\n";
    const double seconds = std::chrono::duration<double>(Steady::now() - c0).count();
    std::filesystem::remove(scratch / "curl.bin");
    return seconds;
  };
  double curlSeconds = runCurl();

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
  curlSeconds = std::min(curlSeconds, runCurl());
  kill(static_cast<pid_t>(serverPid), SIGTERM);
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
