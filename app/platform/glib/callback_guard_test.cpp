/*
 * Runs both overloads of `guarded` with bodies that return, throw a standard exception or throw
 * something else, and compares the answer and the log lines with what is expected. A LogCapture is
 * the log sink during each check, so the lines it holds are those the call under test wrote.
 */
#include "app/platform/glib/callback_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvia {
namespace {

// The sink keeps `this`, so the destructor takes it out before `lines` is gone.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { setLogSink(nullptr); }
};

// GLib calls these through C frames: the guard itself must never throw.
static_assert(noexcept(guarded("x", 0, [] { return 1; })));
static_assert(noexcept(guarded("x", [] {})));

TEST(CallbackGuardTest, AnswersTheBodyOrLogsWhatItCaughtAndAnswersTheFallback) {
  struct Case {
    const char* name;
    std::function<int()> body;
    int answer;
    std::vector<std::string> logged;
  };
  // A thrown 42 carries no text, so its line ends at "failed"; the runtime_error adds ": disk
  // full".
  const Case cases[] = {
      {"returns", [] { return 7; }, 7, {}},
      {"std exception", []() -> int { throw std::runtime_error("disk full"); }, -1, {"Load event failed: disk full"}},
      {"anything else", []() -> int { throw 42; }, -1, {"Load event failed"}},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps one case's lines out of the next comparison.
    LogCapture log;
    EXPECT_EQ(guarded("Load event", -1, c.body), c.answer) << c.name;
    EXPECT_EQ(log.lines, c.logged) << c.name;
  }
}

TEST(CallbackGuardTest, CallbacksWithoutAnAnswerAreGuardedToo) {
  LogCapture log;
  bool ran = false;
  guarded("Find answer", [&] { ran = true; });
  EXPECT_TRUE(ran);
  guarded("Find answer", [] { throw std::logic_error("no search"); });
  guarded("Find answer", [] { throw "text"; });
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Find answer failed: no search", "Find answer failed"}));
}

}  // namespace
}  // namespace orvia
