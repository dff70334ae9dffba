#include "app/platform/log.h"

#include <cstdio>
#include <string>
#include <utility>

namespace orvia {
namespace {
LogSink& sink() {
  static LogSink s;
  return s;
}
}  // namespace

void debugLog(std::string_view line) {
  if (auto& s = sink()) {
    s(line);
    return;
  }
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void setLogSink(LogSink s) { sink() = std::move(s); }

}  // namespace orvia
