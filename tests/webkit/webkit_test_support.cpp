/*
 * Gives the tests an HTTP server inside their own loop, a demo server in a child process, and a
 * fixture that runs the whole screen state in a window. The in-process server answers only while
 * the test spins its loop, so waits on it go through runUntil(). The child process is found
 * through a port file it writes, and can therefore also be called with blocking requests. The
 * fixture lends its profile and preferences to the state as raw pointers, so teardown ends the
 * state before the profile.
 */
#include "tests/webkit/webkit_test_support.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/platform/log.h"
#include "app/shell/tab_view_wiring.h"

namespace orvia::webkit_tests {

void removeProfileFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// ---- Loopback server -------------------------------------------------------

std::string SeenRequest::header(const std::string& name) const {
  // Names are compared without regard to ASCII case, so "host" finds "Host", whichever spelling
  // the client sent.
  for (const auto& [key, value] : headers) {
    if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

std::string SeenRequest::host() const {
  std::string out = header("Host");
  if (const auto colon = out.find(':'); colon != std::string::npos) out.resize(colon);
  return out;
}

LoopbackServer::LoopbackServer(Answer answer, Record record) : answer_(std::move(answer)), record_(record) {
  server_ = soup_server_new(nullptr, nullptr);
  // The null path registers the handler for every path, and `this` goes along as a bare pointer,
  // which is why the class can't be copied.
  soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
  GError* error = nullptr;
  // Port 0 lets the system choose a free one, so parallel test runs don't collide; the chosen port
  // is read back from the server's URI below.
  soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  GSList* uris = soup_server_get_uris(server_);
  if (uris != nullptr) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

LoopbackServer::~LoopbackServer() {
  // Stops listening and drops open connections first, so that handle() isn't called with a
  // destroyed object.
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::string LoopbackServer::url(const std::string& path, const char* host) const {
  return std::string("http://") + host + ":" + std::to_string(port_) + path;
}

// Returns copies, which stay valid when later requests make `seen_` grow. With Record::None there
// is nothing to match.
std::vector<SeenRequest> LoopbackServer::seenWhere(const std::function<bool(const SeenRequest&)>& match) const {
  std::vector<SeenRequest> out;
  for (const auto& r : seen_) {
    if (match(r)) out.push_back(r);
  }
  return out;
}

void LoopbackServer::respondHtml(SoupServerMessage* msg, const std::string& html) {
  soup_server_message_set_status(msg, 200, nullptr);
  // libsoup takes its own copy of the bytes, so `html` may be a temporary.
  soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY, html.data(), html.size());
}

void LoopbackServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                            gpointer data) noexcept {
  auto* self = static_cast<LoopbackServer*>(data);
  // Called from C code and noexcept: an exception from the test's answer has to end here, as a
  // test failure and a 500, or it would terminate the program.
  try {
    SeenRequest r{soup_server_message_get_method(msg), path, {}, {}, g_get_monotonic_time()};
    if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) r.path += std::string("?") + q;
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    // Copied by length, so a body with zero bytes in it stays whole.
    if (body != nullptr && body->length > 0) r.body.assign(body->data, static_cast<std::size_t>(body->length));
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) r.headers[name] = value;
    if (self->record_ == Record::None) {
      self->answer_(msg, path, r);
      return;
    }
    // Recorded before it is answered, so the request is kept even when the answer throws.
    self->seen_.push_back(r);
    self->answer_(msg, path, self->seen_.back());
  } catch (const std::exception& e) {
    ADD_FAILURE() << "loopback server: " << e.what();
    soup_server_message_set_status(msg, 500, nullptr);
  }
}

// ---- Demo platform ---------------------------------------------------------

DemoPlatform::DemoPlatform() {
  portFile_ = std::filesystem::temp_directory_path() / ("orvia-demo-port-" + std::to_string(::getpid()));
  // A file left by an earlier process with the same id would end the wait below at once, with the
  // wrong port.
  std::filesystem::remove(portFile_);
  GError* error = nullptr;
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  // A test that crashes must not leave the server behind: it would hold the
  // test's output open, and CTest would wait for it for ever.
  g_subprocess_launcher_set_child_setup(
      launcher, [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
  process_ =
      g_subprocess_launcher_spawn(launcher, &error, ORVIA_PYTHON, ORVIA_SOURCE_DIR "/tools/demo_platform/server.py",
                                  "--port", "0", "--port-file", portFile_.c_str(), nullptr);
  g_object_unref(launcher);
  if (process_ == nullptr) {
    ADD_FAILURE() << "demo platform: " << (error != nullptr ? error->message : "?");
    g_clear_error(&error);
    return;
  }
  const bool ready = runUntil([&] { return std::filesystem::exists(portFile_); }, 20000);
  EXPECT_TRUE(ready) << "the demo platform never started";
  if (ready) std::ifstream(portFile_) >> port_;
  // A null resolver keeps the machine's proxy settings out of requests to loopback; the second
  // null ends the option list.
  session_ = soup_session_new_with_options("proxy-resolver", nullptr, nullptr);
}

DemoPlatform::~DemoPlatform() {
  // Both pointers may be null, as the constructor returns early when the process can't be started.
  if (session_ != nullptr) g_object_unref(session_);
  if (process_ != nullptr) {
    g_subprocess_force_exit(process_);
    // Waits until the killed process is really gone, so it can't write the port file again after
    // the removal below.
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  std::error_code ignored;
  std::filesystem::remove(portFile_, ignored);
}

std::string DemoPlatform::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Blocks without running the test's loop, which works because the server lives in another process.
// A failed request fails the test and returns "".
std::string DemoPlatform::get(const std::string& path) {
  SoupMessage* msg = soup_message_new("GET", url(path).c_str());
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read(session_, msg, nullptr, &error);
  std::string out;
  if (body != nullptr) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    out.assign(data, size);
    g_bytes_unref(body);
  }
  EXPECT_EQ(error, nullptr) << path << ": " << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  g_object_unref(msg);
  return out;
}

// ---- Screen state in a window ----------------------------------------------

ScreenTest::ScreenTest() {
  setLogSink([this](std::string_view l) {
    log.emplace_back(l);
    if (g_getenv("ORVIA_TEST_LOG") != nullptr) fprintf(stderr, "LOG %s\n", std::string(l).c_str());
  });
}

// The sink holds `this`, so it is removed before the members go. Until then it also collects what
// TearDown() logs.
ScreenTest::~ScreenTest() { setLogSink(nullptr); }

// The state goes first, as it uses the window's views and the profile; the short spin lets pending
// work finish before the profile and its folder go.
void ScreenTest::TearDown() {
  if (state != nullptr) {
    state->dispose();
    state.reset();
  }
  if (window != nullptr) gtk_window_destroy(GTK_WINDOW(window));
  spin(50);
  profile.reset();
  if (!folder.empty()) removeProfileFolder(folder);
}

void ScreenTest::useProxy(const std::string& proxyUrl) {
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(proxyUrl.c_str(), nullptr);
  webkit_network_session_set_proxy_settings(profile->session(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

// A failed ASSERT leaves only this function: the calling test goes on unless it checks
// HasFatalFailure().
void ScreenTest::openScreen(PlatformServices services, const Deployment& deployment,
                            const std::function<bool()>& loaded, const std::string& whatNeverLoaded) {
  services.browserViews = profile.get();
  services.cookies = profile.get();
  services.preferences = &prefs;
  state = WebViewScreenState::create({executor, host, deployment, services, gate, nullptr, recoveryTimings});
  state->initState();
  // first() indexes the tab list, so there must be a tab before show() asks for its id.
  ASSERT_TRUE(runUntil([&] { return !state->tabs().empty(); }));
  window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
  show(first().id);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(runUntil(loaded)) << whatNeverLoaded;
}

void ScreenTest::show(const std::string& tabId) {
  gtk_window_set_child(GTK_WINDOW(window), static_cast<GtkWidget*>(state->views().viewFor(tabId)->nativeWidget()));
}

std::string ScreenTest::script(const std::string& code) {
  std::optional<std::string> out;
  state->run(
      [](std::shared_ptr<BrowserViewController> c, std::string s, std::optional<std::string>& o) -> Task<void> {
        // The coroutine takes everything as parameters, which live in its own frame; captures
        // would go with the temporary lambda at its first suspension.
        auto r = co_await c->runScript(s);
        o = r ? r.value().text : "error: " + r.error();
      }(first().controller, code, out),
      "script");
  EXPECT_TRUE(runUntil([&] { return out.has_value(); }));
  return out.value_or("");
}

// Matches a whole line, not a part of one.
bool ScreenTest::logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

}  // namespace orvia::webkit_tests

// Every view needs GTK set up before the first test makes one.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Ends the process when there is no display, so then no test runs.
  gtk_init();
  return RUN_ALL_TESTS();
}
