// The screen state with fake services, a recording host and a virtual clock,
// shared by the start-up and timer tests and the tab and identity tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"
#include "app/shell/screen_state.h"
#include "app/shell/shell_test.h"

namespace orvia::screen_state_test {

using testing::FakeBrowserController;
using testing::ManualExecutor;

using Journal = std::vector<std::string>;

// Notes each call in the journal before passing it to the fake store, so calls that fail are
// recorded too. The journal is shared with the other fakes, which makes the order between services
// visible.
class RecordingPreferences final : public PreferencesStore {
 public:
  explicit RecordingPreferences(Journal& j) : journal(j) {}
  Journal& journal;
  // Tests seed values and failures here directly, which leaves no trace in the journal.
  testing::FakePreferences store;
  Task<Result<std::optional<std::string>>> getString(std::string key) override {
    journal.push_back("get " + key);
    co_return co_await store.getString(key);
  }
  Task<Status> setString(std::string key, std::string value) override {
    // Only the key is noted, so expected journals need not know the random device id.
    journal.push_back("set " + key);
    co_return co_await store.setString(key, value);
  }
};

class RecordingPackageInfo final : public PackageInfoSource {
 public:
  explicit RecordingPackageInfo(Journal& j) : journal(j) {}
  Journal& journal;
  testing::FakePackageInfo fake;
  Task<Result<PackageInfo>> load() override {
    journal.push_back("package");
    co_return co_await fake.load();
  }
};

// Answers after one second of virtual time, as a network check would.
class ScriptedGate final : public VersionGate {
 public:
  explicit ScriptedGate(Journal& j) : journal(j) {}
  Journal& journal;
  VersionCheckResult answer;
  // One entry per dialog shown, as version, space and URL; a missing URL leaves the part after the
  // space empty.
  std::vector<std::string> dialogs;
  Task<VersionCheckResult> check() override {
    journal.push_back("check");
    co_await SleepFor{Millis(1000)};
    co_return answer;
  }
  Task<void> showUpdateDialog(std::string latest, std::optional<std::string>, std::optional<std::string> url) override {
    dialogs.push_back(latest + " " + url.value_or(""));
    // The dialog counts as open for this long, so a test can look at the state before it closes.
    co_await SleepFor{Millis(500)};
  }
};

// The sink is global and holds this object's address, so keep one capture at a time and do not
// copy or move it.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { setLogSink(nullptr); }
  // Matches the start of a line, not its whole text.
  bool has(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
  }
};

inline Deployment testDeployment() {
  // All settings but the base URL stay those of production.
  Deployment d = productionDeployment();
  d.baseUrl = "https://plat.test";
  return d;
}

class ScreenStateTest : public ::testing::Test {
 protected:
  ScreenStateTest() : prefs(journal), package(journal), gate(journal) {
    host.onObserving = [this](const char* event) { journal.emplace_back(event); };
  }

  // Builds the state without starting it, so tests can still change the fakes before initState.
  std::shared_ptr<WebViewScreenState> make() {
    PlatformServices services;
    services.preferences = &prefs;
    services.packageInfo = &package;
    state = WebViewScreenState::create({loop, host, testDeployment(), services, gate});
    return state;
  }
  // Starts the screen and lets the version check finish ("no update").
  void startToFirstTab() {
    make()->initState();
    loop.advance(Millis(1000));
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_EQ(state->tabs().size(), 1u);
  }
  // Stands in for the view that no browser service is there to make; the returned pointer lets the
  // test script it and read its calls.
  std::shared_ptr<FakeBrowserController> attachController(TabData& tab) {
    auto c = std::make_shared<FakeBrowserController>();
    tab.controller = c;
    return c;
  }

  LogCapture log;
  // Declared before the fakes that keep a reference to it.
  Journal journal;
  ManualExecutor loop;
  testing::FakeScreenHost host;
  RecordingPreferences prefs;
  RecordingPackageInfo package;
  ScriptedGate gate;
  // Last, so the fixture lets go of the state before the loop, host and services it refers to.
  std::shared_ptr<WebViewScreenState> state;
};

}  // namespace orvia::screen_state_test
