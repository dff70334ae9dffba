// What the download benchmarks share: a scratch folder, the demo platform
// on a free loopback port, curl on the same URL, and this process's
// resident memory.
#pragma once

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace orvia::bench {

using Steady = std::chrono::steady_clock;

inline long rssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// A fresh folder under /tmp, which is also the process's cache folder (where
// the app keeps its working files).
inline std::filesystem::path makeScratch() {
  char pattern[] = "/tmp/orvia-bench-XXXXXX";
  const std::filesystem::path scratch = mkdtemp(pattern);
  setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
  return scratch;
}

// tools/demo_platform/server.py in the background, its port written to a
// file in `scratch`; it says so on standard error when it does not start.
class DemoServer {
 public:
  explicit DemoServer(const std::filesystem::path& scratch) {
    const std::string portFile = (scratch / "port").string();
    const std::string command = std::string("python3 ") + ORVIA_SOURCE_DIR +
                                "/tools/demo_platform/server.py --port 0 --port-file " + portFile +
                                " >/dev/null 2>&1 & echo $!";
    FILE* p = popen(command.c_str(), "r");
    if (p != nullptr) {
      if (fscanf(p, "%ld", &pid_) != 1) pid_ = 0;
      pclose(p);
    }
    for (int i = 0; pid_ != 0 && i < 100 && port_.empty(); ++i) {
      g_usleep(100000);
      std::ifstream(portFile) >> port_;
    }
    if (!started()) std::cerr << "the demo platform did not start\n";
  }
  ~DemoServer() { stop(); }
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  bool started() const { return !port_.empty(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }
  void stop() {
    if (pid_ != 0) kill(static_cast<pid_t>(pid_), SIGTERM);
    pid_ = 0;
  }

 private:
  long pid_ = 0;
  std::string port_;
};

// Seconds curl takes to fetch `url` into a file in `scratch`.
inline double curlSeconds(const std::string& url, const std::filesystem::path& scratch) {
  const auto start = Steady::now();
  const std::string curl = "curl -s -o " + (scratch / "curl.bin").string() + " '" + url + "'";
  if (std::system(curl.c_str()) != 0) std::cerr << "curl failed\n";
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  std::filesystem::remove(scratch / "curl.bin");
  return seconds;
}

}  // namespace orvia::bench
