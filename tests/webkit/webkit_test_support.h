// What the tests on real WebKitGTK views share: running the loop until
// something happens, servers on loopback (one in the test's own loop, or the
// demo platform in a process of its own), and the whole screen state shown
// in a window.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/glib/glib_executor.h"
#include "app/platform/testing/fakes.h"
#include "app/shell/recovery.h"
#include "app/shell/screen_state.h"
#include "app/update/version_check.h"
#include "plugins/in_app_browser/webkit_browser_view.h"
#include "tests/gtk/gtk_test_support.h"

namespace orvia::webkit_tests {

using gtk_tests::runUntil;
using gtk_tests::spin;

class QuietHost final : public ScreenHost {
 public:
  void requestRebuild() override {}
  void observeLifecycle(std::function<void(AppLifecycleState)>) override {}
  void stopObservingLifecycle() override {}
  void exitProcess(int) override {}
};

// The network process may still be writing the profile's cache: best effort.
void removeProfileFolder(const std::filesystem::path& folder);

// A request as the server received it.
struct SeenRequest {
  std::string method;
  std::string path;  // with the query
  std::string body;
  std::map<std::string, std::string> headers;
  gint64 at = 0;  // monotonic clock

  // The header's value, "" without one.
  std::string header(const std::string& name) const;
  // The Host header without its port.
  std::string host() const;
};

// An HTTP server on a free 127.0.0.1 port, served by the test's own loop. It
// records every request, then `answer` answers it; `path` is without the
// query.
class LoopbackServer {
 public:
  using Answer = std::function<void(SoupServerMessage* msg, const std::string& path, const SeenRequest& request)>;
  // A long session's server keeps no record: a thousand requests' headers
  // would be the test's own growth in the process it measures.
  enum class Record { Every, None };
  explicit LoopbackServer(Answer answer, Record record = Record::Every);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path = "", const char* host = "127.0.0.1") const;
  const std::vector<SeenRequest>& seen() const { return seen_; }
  std::vector<SeenRequest> seenWhere(const std::function<bool(const SeenRequest&)>& match) const;

  static void respondHtml(SoupServerMessage* msg, const std::string& html);

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) noexcept;

  Answer answer_;
  Record record_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::vector<SeenRequest> seen_;
};

// tools/demo_platform/server.py in its own process, on a free port.
class DemoPlatform {
 public:
  DemoPlatform();
  ~DemoPlatform();
  DemoPlatform(const DemoPlatform&) = delete;
  DemoPlatform& operator=(const DemoPlatform&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const;
  // A direct request, answered before this returns; for the server's
  // control paths.
  std::string get(const std::string& path);

 private:
  std::filesystem::path portFile_;
  GSubprocess* process_ = nullptr;
  SoupSession* session_ = nullptr;
  int port_ = 0;
};

// The whole screen state on real views with its first tab shown in a
// window. A test makes `folder` and `profile`, fills in `prefs` and calls
// openScreen.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest();
  ~ScreenTest() override;
  void TearDown() override;

  // Every host the views ask for is reached through `proxyUrl`.
  void useProxy(const std::string& proxyUrl);
  // Creates the state with `services` (the views, cookies and preferences
  // are the fixture's) and waits for its first tab, then until `loaded`.
  void openScreen(PlatformServices services, const Deployment& deployment, const std::function<bool()>& loaded,
                  const std::string& whatNeverLoaded);

  void show(const std::string& tabId);
  TabData& first() { return *state->tabs()[0]; }
  // The script's answer in the first tab as text, or "error: " and why.
  std::string script(const std::string& code);
  bool logged(const std::string& line) const;

  std::vector<std::string> log;
  GlibExecutor executor;
  std::filesystem::path folder;
  std::unique_ptr<webkit::WebKitProfile> profile;
  testing::FakePreferences prefs;
  QuietHost host;
  NoUpdateVersionGate gate;
  // Set before openScreen.
  RecoveryTimings recoveryTimings;
  std::shared_ptr<WebViewScreenState> state;
  GtkWidget* window = nullptr;
};

}  // namespace orvia::webkit_tests
