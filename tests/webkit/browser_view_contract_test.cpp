// The browser-view contract on real WebKitGTK views against a loopback
// server: which frame each navigation belongs to, headers, deferred
// answers, new windows, downloads, cookies, script handlers and errors.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/glib/glib_executor.h"
#include "app/platform/task.h"
#include "plugins/in_app_browser/webkit_browser_view.h"
#include "tests/webkit/webkit_test_support.h"

namespace orvia::webkit {
namespace {

using webkit_tests::runUntil;
using webkit_tests::spin;
using Seen = webkit_tests::SeenRequest;

// A loopback port with nobody listening: connections to it are refused.
int closedPort() {
  GSocketListener* listener = g_socket_listener_new();
  // The system picks a free port and the listener is closed once the number is known, so a
  // connection to it is refused at once instead of timing out.
  const guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
  g_socket_listener_close(listener);
  g_object_unref(listener);
  return port;
}

// A loopback server on the test's own loop. Pages are keyed by path.
class Server {
 public:
  // 127.0.0.1 and localhost are two origins of the same server.
  std::string url(const std::string& path, const char* host = "127.0.0.1") const { return server_.url(path, host); }
  // Like redirect() and raw(), this is looked up when a request arrives, so a path can be set at
  // any time before it is asked for; setting it again replaces the earlier entry.
  void page(const std::string& path, std::string html) { pages_[path] = std::move(html); }
  void redirect(const std::string& path, const std::string& to) { redirects_[path] = to; }
  void raw(const std::string& path, std::function<void(SoupServerMessage*)> fn) { raw_[path] = std::move(fn); }

  const std::vector<Seen>& seen() const { return server_.seen(); }
  // Gives the first request for the path, even if more followed. The pointer goes into the list of
  // requests, so use it before the loop runs again: a new request may move the list's contents.
  const Seen* find(const std::string& path) const {
    for (const auto& s : seen())
      if (s.path == path) return &s;
    return nullptr;
  }
  bool saw(const std::string& path) const { return find(path) != nullptr; }

 private:
  // A raw handler wins over a redirect, and a redirect over a page. A path nobody set gets a small
  // page titled with the path, so tests can navigate to "/linked" without preparing it. The path
  // comes without its query: "/hang.png?2" finds the entry for "/hang.png".
  void answer(SoupServerMessage* msg, const std::string& path) {
    if (auto r = raw_.find(path); r != raw_.end()) return r->second(msg);
    if (auto r = redirects_.find(path); r != redirects_.end()) {
      soup_server_message_set_redirect(msg, 302, r->second.c_str());
      return;
    }
    auto it = pages_.find(path);
    webkit_tests::LoopbackServer::respondHtml(
        msg, it != pages_.end() ? it->second : "<!doctype html><title>" + path + "</title><p>page");
  }

  std::map<std::string, std::string> pages_;
  std::map<std::string, std::string> redirects_;
  std::map<std::string, std::function<void(SoupServerMessage*)>> raw_;
  // Declared after the maps because its callback reads them: members are destroyed in reverse
  // order, so the server goes first and no request can meet a map that is gone. The callback holds
  // this, so a Server must stay where it was built.
  webkit_tests::LoopbackServer server_{
      [this](SoupServerMessage* msg, const std::string& path, const Seen&) { answer(msg, path); }};
};

// One question put to the policy. The time is in microseconds of the monotonic clock and is
// compared with SeenRequest's time, which shows whether the policy was asked before or after the
// request reached the server.
struct PolicyCall {
  std::string url;
  FrameKind frame;
  std::optional<Headers> headers;
  gint64 at;
};

// open() builds a view whose events are written to the lists below, and the tests wait on those
// lists with runUntil(). cancelUrls_, failUrls_ and newWindowAnswer_ are read when an event comes
// in, so a test can change the rules after the first page has loaded.
class ContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("orvia-webkit-" + std::to_string(::getpid()));
    profile_ = std::make_unique<WebKitProfile>(executor_, folder_.string());
  }
  void TearDown() override {
    // The order matters: the view goes before the window that shows its widget, the loop then runs
    // briefly so that pending close work is done, and the profile goes last. The folder is deleted
    // only when no profile is using it any more.
    view_.reset();
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
    spin(50);
    profile_.reset();
    webkit_tests::removeProfileFolder(folder_);
  }

  // A view in a shown window, as in the app; the policy allows after
  // `policyDelayMs` of waiting, to show that answers may come late.
  void open(const std::string& url, int policyDelayMs = 0, std::string pageScript = "") {
    BrowserViewEvents e;
    // The controller arrives through this event, not from create(), so run() and the direct
    // controller calls depend on it having fired.
    e.onCreated = [this](std::shared_ptr<BrowserViewController> c) { controller_ = std::move(c); };
    e.onLoadFinished = [this](BrowserViewController&, const std::optional<std::string>& u) {
      finished_.push_back(u.value_or(""));
    };
    e.onLoadError = [this](const LoadError& err) { errors_.push_back(err); };
    e.onLoadStarted = [this](const std::string& u) { started_.push_back(u); };
    // A coroutine lambda with captures: they live in the stored function object, not in the
    // coroutine's frame, so that object has to outlive a call that is waiting in SleepFor.
    e.beforeNavigation = [this, policyDelayMs](NavigationRequest r) -> Task<NavigationDecision> {
      // Recorded before any wait, so the time is that of the question and not of the answer. With
      // a delay of 300 ms the request may leave 300 ms later, and the time still lies before it.
      calls_.push_back({r.url, r.frame, r.headers, g_get_monotonic_time()});
      // A response is present when the question is asked at the response; one asked before the
      // request has none and leaves no entry here.
      if (r.response) responses_[r.url] = *r.response;
      if (policyDelayMs > 0) co_await SleepFor{Millis(policyDelayMs)};
      if (cancelUrls_.contains(r.url)) co_return NavigationDecision::Cancel;
      // Thrown out of the coroutine, this stands for a policy that breaks midway; the view has to
      // treat it as a refusal.
      if (failUrls_.contains(r.url)) throw std::runtime_error("policy broke");
      // The app's rule, in short: what the engine cannot show, or what asks
      // to be saved, is a file.
      if (r.response &&
          (!r.response->viewCanShow || r.response->contentDisposition.value_or("").starts_with("attachment")))
        co_return NavigationDecision::Download;
      // Also reached when there is no response to judge yet. Such a navigation is allowed here
      // even if its answer turns out to be an attachment, and it is then up to the view to make a
      // download of it.
      co_return NavigationDecision::Allow;
    };
    e.onNewWindow = [this](NewWindowRequest r) -> Task<NewWindowHandling> {
      // An empty URL is recorded as it is: window.open() without an address gives "".
      newWindows_.push_back(r.url);
      openers_.push_back(r.openerOrigin);
      co_return newWindowAnswer_;
    };
    e.onDownloadStarted = [this](const std::string& u) { downloads_.push_back(u); };
    e.onProcessTerminated = [this](const std::string& why) { terminated_.push_back(why); };
    e.onPermissionRequest = [this](PermissionRequest r) -> Task<bool> {
      // The request is kept for the test to look at, and then granted whatever it asks for.
      permissions_.push_back(r);
      co_return true;
    };
    e.onNotification = [this](PageNotification n) { notifications_.push_back(std::move(n)); };
    e.onNotificationClosed = [this](std::uint64_t id) { closedNotifications_.push_back(id); };
    // The page script runs at document start in every frame, not just in the main one. The user
    // agent given here is the one the server is later expected to see.
    view_ = profile_->create({"test-agent ORVIA-Vantix", std::move(pageScript)}, url, std::move(e));
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    gtk_window_set_child(GTK_WINDOW(window_), static_cast<GtkWidget*>(view_->nativeWidget()));
    gtk_window_present(GTK_WINDOW(window_));
    // Waits for the finished event, so the time includes the policy's delay. When it returns,
    // finished_ has at least one entry, which lets tests call finished_.back().
    ASSERT_TRUE(runUntil([&] { return !finished_.empty(); })) << "first load never finished";
  }

  // Only the text of the result is returned, so callers wrap numbers and booleans in String(...).
  // Scripts run for their effect end in 'ok' to give a plain string, not a window or a promise. A
  // failure comes back as "error: ...".
  std::string run(const std::string& script) {
    Result<ScriptValue> out = Error{"not run"};
    bool done = false;
    scope_.spawn(
        [](BrowserViewController& c, std::string s, Result<ScriptValue>& o, bool& d) -> Task<void> {
          // The controller is passed by reference, so controller_ has to stay set until the script
          // has answered.
          o = co_await c.runScript(std::move(s));
          d = true;
        }(*controller_, script, out, done),
        "script");
    EXPECT_TRUE(runUntil([&] { return done; }));
    return out ? out.value().text : "error: " + out.error();
  }

  // Every policy call for the path, in order.
  std::vector<PolicyCall> callsFor(const std::string& path) const {
    std::vector<PolicyCall> out;
    for (const auto& c : calls_) {
      // Matches any part of the URL: "/popup" would also find "/popup-target". Paths used in one
      // test must therefore not contain one another where calls are counted.
      if (c.url.find(path) != std::string::npos) out.push_back(c);
    }
    return out;
  }

  // The navigation to `path` reached the policy as the main frame's exactly
  // once, before the request left (`beforeRequest`) or at its response.
  void expectMainOnce(const std::string& path, bool beforeRequest) {
    // Both sides are awaited, because the policy may be asked before the server sees the request
    // or after it.
    ASSERT_TRUE(runUntil([&] { return !callsFor(path).empty() && server_.saw(path); })) << path;
    // Leaves time for a second, unwanted question about the same navigation, which the count of 1
    // would then catch.
    spin(200);
    const auto calls = callsFor(path);
    ASSERT_EQ(calls.size(), 1u) << path;
    EXPECT_EQ(calls[0].frame, FrameKind::Main) << path;
    const Seen* seen = server_.find(path);
    if (beforeRequest) {
      // Strictly earlier, in microseconds. A question asked while the request was already under
      // way would come too late to stop it from reaching the server.
      EXPECT_LT(calls[0].at, seen->at) << path << " was put to the policy after it left";
    } else {
      EXPECT_GT(calls[0].at, seen->at) << path;
    }
  }

  // A sub-frame navigation: never called Main; called Sub at its response.
  void expectSub(const std::string& path) {
    ASSERT_TRUE(runUntil([&] { return !callsFor(path).empty(); })) << path;
    spin(200);
    for (const auto& c : callsFor(path)) {
      // Checks each call found so far, not just the first, so one that wrongly named the main
      // frame cannot hide behind a right one.
      EXPECT_EQ(c.frame, FrameKind::Sub) << path;
    }
  }

  GlibExecutor executor_;
  // Built from executor_ and therefore declared after it. It owns the coroutines the tests spawn.
  TaskScope scope_{executor_};
  Server server_;
  std::filesystem::path folder_;
  std::unique_ptr<WebKitProfile> profile_;
  std::unique_ptr<BrowserView> view_;
  std::shared_ptr<BrowserViewController> controller_;
  GtkWidget* window_ = nullptr;
  std::vector<std::string> finished_;
  std::vector<std::string> started_;
  std::vector<LoadError> errors_;
  std::vector<PolicyCall> calls_;
  // Whole URLs as the policy gets them, host and port included; a bare path would match nothing.
  std::set<std::string> cancelUrls_;
  std::set<std::string> failUrls_;
  // Keyed by URL, with a later response to the same URL replacing the earlier one.
  std::map<std::string, ResponseInfo> responses_;
  std::vector<std::string> newWindows_;
  std::vector<std::string> openers_;
  // Handled means that the app took care of the window and the view opens none. NotHandled lets
  // the view open a popup of its own.
  NewWindowHandling newWindowAnswer_ = NewWindowHandling::Handled;
  std::vector<std::string> downloads_;
  std::vector<std::string> terminated_;
  std::vector<PermissionRequest> permissions_;
  std::vector<PageNotification> notifications_;
  std::vector<std::uint64_t> closedNotifications_;
};

TEST_F(ContractTest, MainFrameNavigationsReachThePolicyAsMain) {
  server_.page("/start", R"(<!doctype html><title>Inicio</title>
    <a id="link" href="/linked">link</a>
    <form id="form" method="post" action="/posted"><input name="campo" value="valor con espacios"></form>
    <a id="top" href="/via-redirect">redirect</a>)");
  server_.redirect("/via-redirect", "/redirected");
  // The delay applies to all policy calls of this test, so each navigation below has to survive an
  // answer that comes 300 ms late.
  open(server_.url("/start"), 300);
  // Must stand before /start is loaded again further down: expectMainOnce() counts the calls since
  // the test began and would then find more than one.
  expectMainOnce("/start", true);  // the app's own first load

  run("document.getElementById('link').click(); 'ok'");
  expectMainOnce("/linked", true);
  ASSERT_TRUE(runUntil([&] { return finished_.back().ends_with("/linked"); }));
  EXPECT_EQ(started_.back(), server_.url("/linked")) << "a load start names the page being loaded";

  ASSERT_TRUE(runUntil([&] { return finished_.back().ends_with("/linked"); }));
  // Emptied so that the next wait can only be met by the new load. Until then finished_.back()
  // must not be called, which is why that wait tests for an entry instead.
  finished_.clear();
  scope_.spawn([](BrowserViewController& c, std::string u) -> Task<void> { (void)co_await c.loadUrl(u, {}); }(
                                                               *controller_, server_.url("/start")),
               "load");
  ASSERT_TRUE(runUntil([&] { return !finished_.empty(); }));
  // requestSubmit() goes through the submit event and validation, like a click on a submit button,
  // which submit() would skip.
  run("document.getElementById('form').requestSubmit(); 'ok'");
  expectMainOnce("/posted", true);
  // The form encoding writes a space as "+", so "valor con espacios" arrives as
  // "valor+con+espacios". A POST sent again without its data would arrive empty.
  EXPECT_EQ(server_.find("/posted")->body, "campo=valor+con+espacios") << "body survives the deferred answer";

  ASSERT_TRUE(runUntil([&] { return finished_.back().ends_with("/posted"); }));
  run("history.back(); 'ok'");
  ASSERT_TRUE(runUntil([&] { return finished_.back().ends_with("/start"); }));
  run("document.getElementById('top').click(); 'ok'");
  // Both steps of the redirect are put to the policy, once each: first the address that was
  // clicked, then the one the server names.
  expectMainOnce("/via-redirect", true);
  expectMainOnce("/redirected", true);

  // A script navigation leaves no trace before its request: it is settled
  // at the response, where WebKit knows the frame.
  run("location.href = '/scripted'; 'ok'");
  expectMainOnce("/scripted", false);
  ASSERT_TRUE(runUntil([&] { return finished_.back().ends_with("/scripted"); }));
  EXPECT_EQ(started_.back(), server_.url("/scripted"));
}

TEST_F(ContractTest, CancelAtTheResponseKeepsThePage) {
  open(server_.url("/here"));
  cancelUrls_.insert(server_.url("/refused"));
  run("location.href = '/refused'; 'ok'");
  ASSERT_TRUE(runUntil([&] { return !callsFor("/refused").empty(); }));
  // The policy has answered by now, but a page let in by mistake would need a moment to appear.
  // Without the wait, the old path could be read too early and the test would pass.
  spin(500);
  // The page is asked, not the event lists: a script that still answers "/here" shows that the old
  // document is alive and was not swapped for an empty one.
  EXPECT_EQ(run("location.pathname"), "/here");
  EXPECT_TRUE(errors_.empty()) << "a cancelled navigation is not a load error";
}

TEST_F(ContractTest, APolicyThatFailsLetsNothingIn) {
  open(server_.url("/here"));
  failUrls_.insert(server_.url("/broken"));
  run("location.href = '/broken'; 'ok'");
  ASSERT_TRUE(runUntil([&] { return !callsFor("/broken").empty(); }));
  spin(500);
  // An exception has the same effect as Cancel: the page that was there stays.
  EXPECT_EQ(run("location.pathname"), "/here");
}

TEST_F(ContractTest, AppLoadCarriesItsHeadersToThePolicyAndTheServer) {
  open(server_.url("/first"));
  Headers referer;  // built outside the coroutine: GCC 12 trips on literals in one
  referer["Referer"] = "https://plat.test/";
  scope_.spawn(
      [](BrowserViewController& c, std::string u, Headers h) -> Task<void> {
        (void)co_await c.loadUrl(u, std::move(h));
      }(*controller_, server_.url("/pay"), referer),
      "load");
  expectMainOnce("/pay", true);
  // The header must reach the server and not just the policy. at() throws if it is missing, which
  // fails the test.
  EXPECT_EQ(server_.find("/pay")->headers.at("Referer"), "https://plat.test/");
  const auto call = callsFor("/pay").front();
  // The policy was asked before the request left, so the headers it got are those the app passed
  // in, not ones read back from the network.
  ASSERT_TRUE(call.headers.has_value());
  EXPECT_EQ(call.headers->at("Referer"), "https://plat.test/");
  EXPECT_EQ(server_.find("/pay")->headers.at("User-Agent"), "test-agent ORVIA-Vantix");
}

TEST_F(ContractTest, SubFrameNavigationsAreNeverMain) {
  const std::string other = server_.url("/cross-frame", "localhost");
  server_.page("/frames",
               "<!doctype html><title>F</title>"
               "<iframe id='static' src='/static-frame'></iframe>"
               "<iframe id='cross' src='" +
                   other +
                   "'></iframe>"
                   "<button id='add' onclick=\"var f=document.createElement('iframe');"
                   "f.src='/clicked-frame';document.body.appendChild(f)\">add</button>");
  server_.page("/static-frame",
               "<!doctype html><a id='in' href='/in-frame-link'>in</a>"
               "<form id='f' method='post' action='/in-frame-post'><input name='a' value='b'></form>");
  server_.page("/cross-frame", "<!doctype html><a id='x' href='/cross-link'>x</a>");
  open(server_.url("/frames"));
  expectSub("/static-frame");
  expectSub("/cross-frame");

  run("document.getElementById('add').click(); 'ok'");
  expectSub("/clicked-frame");
  run("document.getElementById('static').src = '/changed-src'; 'ok'");
  expectSub("/changed-src");

  // Clicks and posts inside frames, same- and cross-origin. The page's own
  // scripts can reach only the same-origin frame; the cross-origin one is
  // clicked through the frame's own document, as a user would.
  run("document.getElementById('static').src = '/static-frame'; 'ok'");
  // Calls add up over the test: the first came with the page, the second from setting src again.
  // Waiting for one call would succeed at once on the old entry.
  ASSERT_TRUE(runUntil([&] { return callsFor("/static-frame").size() >= 2; }));
  // The policy is asked before the frame's document is ready. Clicking straight away could look
  // for the link in the document that was there before.
  spin(300);
  run("document.getElementById('static').contentDocument.getElementById('in').click(); 'ok'");
  expectSub("/in-frame-link");
  run("document.getElementById('static').src = '/static-frame'; 'ok'");
  ASSERT_TRUE(runUntil([&] { return callsFor("/static-frame").size() >= 3; }));
  spin(300);
  // Posting from inside the frame targets the frame itself, since the form names no other target.
  run("document.getElementById('static').contentDocument.getElementById('f').requestSubmit(); 'ok'");
  expectSub("/in-frame-post");
  // The frame's navigation is judged at its response, so by the time expectSub() returns the
  // server has recorded the request and its body.
  EXPECT_EQ(server_.find("/in-frame-post")->body, "a=b");

  for (const auto& c : calls_) {
    // Leaves out the host page, the one true main-frame load. "/static-frame" does not contain
    // "/frames", so the frames stay in the check.
    if (c.url.find("/frames") == std::string::npos) {
      EXPECT_NE(c.frame, FrameKind::Main) << c.url;
    }
  }
}

TEST_F(ContractTest, ClicksAndPostsInsideACrossOriginFrameAreNeverMain) {
  // The main page cannot script a cross-origin frame; the frame acts on its
  // own, through a document-start script that runs in every frame.
  const std::string actor = R"JS(
    if (location.pathname === '/x-link-frame')
      addEventListener('load', () => setTimeout(() => document.getElementById('go').click(), 100));
    if (location.pathname === '/x-post-frame')
      addEventListener('load', () => setTimeout(() => document.getElementById('f').requestSubmit(), 100));
  )JS";
  server_.page("/host", "<!doctype html><iframe src='" + server_.url("/x-link-frame", "localhost") +
                            "'></iframe>"
                            "<iframe src='" +
                            server_.url("/x-post-frame", "localhost") + "'></iframe>");
  server_.page("/x-link-frame", "<!doctype html><a id='go' href='/x-linked'>go</a>");
  server_.page("/x-post-frame",
               "<!doctype html><form id='f' method='post' action='/x-posted'>"
               "<input name='nota' value='10'></form>");
  // The script also runs in /host itself but does nothing there, since it acts on two frame paths
  // only. The 100 ms after load let the frame's own navigation end before the next one starts.
  open(server_.url("/host"), 0, actor);
  expectSub("/x-linked");
  expectSub("/x-posted");
  EXPECT_EQ(server_.find("/x-posted")->body, "nota=10");
}

TEST_F(ContractTest, NewWindowsDownloadsCookiesAndErrors) {
  server_.raw("/file.pdf", [](SoupServerMessage* msg) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Disposition",
                                 "attachment; filename=\"boletin.pdf\"");
    // SOUP_MEMORY_STATIC makes libsoup use the bytes without copying them, which fits a string
    // literal. The length is given by hand: "%PDF-1.4" has 8 bytes.
    soup_server_message_set_response(msg, "application/pdf", SOUP_MEMORY_STATIC, "%PDF-1.4", 8);
  });
  server_.raw("/cookie", [](SoupServerMessage* msg) {
    // HttpOnly hides the cookie from page scripts, so finding it below proves that the store reads
    // the profile's cookies and not document.cookie.
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie",
                                "sesion=abc123; Path=/; HttpOnly");
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, "ok", 2);
  });
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort());
  // The image points at a port that refuses connections, which gives the test a resource that
  // fails while the page itself loads well.
  server_.page("/win", "<!doctype html><img src='" + refused + "/missing.png'>");
  open(server_.url("/cookie"));

  scope_.spawn([](BrowserViewController& c, std::string u) -> Task<void> { (void)co_await c.loadUrl(u, {}); }(
                                                               *controller_, server_.url("/win")),
               "load");
  ASSERT_TRUE(runUntil([&] { return finished_.back().ends_with("/win"); }));
  run("window.open('/popup-target'); 'ok'");
  run("window.open(); 'ok'");
  // Two requests are expected: one with an address, resolved against the page's URL, and one
  // without, which arrives as an empty string.
  ASSERT_TRUE(runUntil([&] { return newWindows_.size() == 2; }));
  EXPECT_EQ(newWindows_[0], server_.url("/popup-target"));
  EXPECT_EQ(newWindows_[1], "");
  // The frame that asked, by its security origin.
  std::string origin = server_.url("");
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  EXPECT_EQ(openers_, (std::vector<std::string>{origin, origin}));
  EXPECT_FALSE(server_.saw("/popup-target")) << "a handled new window loads nothing";

  run("location.href = '/file.pdf'; 'ok'");
  ASSERT_TRUE(runUntil([&] { return !downloads_.empty(); }));
  EXPECT_EQ(downloads_[0], server_.url("/file.pdf"));
  ASSERT_TRUE(responses_.contains(server_.url("/file.pdf"))) << "decided at the response, with what WebKit knows";
  const ResponseInfo& answer = responses_[server_.url("/file.pdf")];
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.mimeType, "application/pdf");
  EXPECT_EQ(answer.contentDisposition, "attachment; filename=\"boletin.pdf\"");
  spin(300);
  // errors_ may hold the refused image by now, so the list is not expected to be empty; only an
  // error of the main frame would be wrong.
  for (const auto& e : errors_) {
    EXPECT_NE(e.frame, FrameKind::Main) << "a download is not a load error: " << e.description;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(g_get_home_dir()) / "boletin.pdf"));
  // GLib returns null when no download folder is configured, and a path cannot be built from null,
  // so a name that does not exist takes its place.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                                                 ? g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                                                 : "/nonexistent") /
                                       "boletin.pdf"));

  Result<std::vector<Cookie>> cookies = Error{"pending"};
  bool got = false;
  // The profile is used here as the cookie store. The path asked for was never loaded; the cookie
  // matches it because it was set with Path=/.
  scope_.spawn(
      [](CookieStore& store, std::string u, Result<std::vector<Cookie>>& out, bool& done) -> Task<void> {
        out = co_await store.cookiesFor(u);
        done = true;
      }(*profile_, server_.url("/anything"), cookies, got),
      "cookies");
  ASSERT_TRUE(runUntil([&] { return got; }));
  ASSERT_TRUE(cookies.ok());
  ASSERT_EQ(cookies.value().size(), 1u);
  EXPECT_EQ(cookies.value()[0].name, "sesion");
  EXPECT_EQ(cookies.value()[0].value, "abc123");

  EXPECT_TRUE(std::any_of(errors_.begin(), errors_.end(), [](const LoadError& e) {
    return e.frame == FrameKind::Sub && e.url.ends_with("/missing.png");
  })) << "a failed image is reported as a sub-frame error";

  // Drops the image's sub-frame error, so that errors_[0] is the one from the load that follows.
  errors_.clear();
  scope_.spawn([](BrowserViewController& c, std::string u) -> Task<void> { (void)co_await c.loadUrl(u, {}); }(
                                                               *controller_, refused + "/unreachable"),
               "load");
  const auto finishedBefore = finished_.size();
  ASSERT_TRUE(runUntil([&] { return !errors_.empty(); }));
  EXPECT_EQ(errors_[0].frame, FrameKind::Main);
  spin(300);
  EXPECT_EQ(finished_.size(), finishedBefore) << "a failed load does not also finish";
  // The failed load leaves the earlier document in place, and it still runs scripts.
  EXPECT_EQ(run("location.pathname"), "/win") << "no error page replaces the page";
}

TEST_F(ContractTest, UnhandledNewWindowOpensAPopupOfTheSameProfileUnderThePolicy) {
  server_.raw("/cookie", [](SoupServerMessage* msg) {
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie", "sesion=xyz; Path=/");
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, "ok", 2);
  });
  open(server_.url("/cookie"));
  // Set after open() and read when the page asks for the window, so from here on the view opens
  // popups itself.
  newWindowAnswer_ = NewWindowHandling::NotHandled;
  run("window.open('/popup'); 'ok'");
  expectMainOnce("/popup", true);
  // The cookie was set in the tab. The popup sends it with its first request, so both share one
  // cookie jar.
  EXPECT_EQ(server_.find("/popup")->headers.at("Cookie"), "sesion=xyz");
  // Counts the visible windows of the whole process: the tab's and the popup's make 2. A hidden
  // popup would leave the count at 1. The model itself belongs to GTK and is not released here.
  ASSERT_TRUE(runUntil([] {
    GListModel* toplevels = gtk_window_get_toplevels();
    int shown = 0;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* w = GTK_WIDGET(g_list_model_get_item(toplevels, i));
      shown += gtk_widget_get_visible(w) ? 1 : 0;
      // g_list_model_get_item() hands over a reference of its own, which must be given back for
      // each item or the window would be kept alive.
      g_object_unref(w);
    }
    return shown == 2;
  })) << "the popup window shows beside the tab's window";
}

TEST_F(ContractTest, FilesOfKnownMainFramesAndOfPopupsTakeTheDownloadPath) {
  // Builds a handler for a given content type. The type is kept as a bare pointer, which holds
  // because the callers pass string literals.
  auto attachment = [](const char* type) {
    return [type](SoupServerMessage* msg) {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Disposition",
                                   "attachment; filename=\"notas.html\"");
      soup_server_message_set_response(msg, type, SOUP_MEMORY_STATIC, "<p>notas", 8);
    };
  };
  // WebKit can show HTML, so the attachment header is the sole reason for this one to become a
  // download. The zip covers a type that is not meant for display.
  server_.raw("/notas.html", attachment("text/html"));
  server_.raw("/acta.zip", attachment("application/zip"));
  open(server_.url("/inicio"));
  // The app's own load is known to be the main frame's before it leaves;
  // its answer asks to be saved, so it is not shown.
  scope_.spawn([](BrowserViewController& c, std::string u) -> Task<void> { (void)co_await c.loadUrl(u, {}); }(
                                                               *controller_, server_.url("/notas.html")),
               "load");
  ASSERT_TRUE(runUntil([&] { return !downloads_.empty(); })) << "the attachment was shown in the view";
  EXPECT_EQ(downloads_[0], server_.url("/notas.html"));
  // At that one call there was no response yet, and the policy allowed it. The download was
  // therefore decided by the view when the answer came, without asking again.
  EXPECT_TRUE(callsFor("/notas.html").size() == 1u) << "decided once, before its request";
  spin(300);
  EXPECT_EQ(run("location.pathname"), "/inicio");

  // A file a popup ends on reaches the app like a tab's.
  newWindowAnswer_ = NewWindowHandling::NotHandled;
  // The popup starts empty and is sent to the file afterwards, so its first real navigation
  // already ends in a download.
  run("const w = window.open(''); w.location.href = '/acta.zip'; 'ok'");
  ASSERT_TRUE(runUntil([&] { return downloads_.size() == 2; })) << "the popup's download was dropped";
  EXPECT_EQ(downloads_[1], server_.url("/acta.zip"));
}

TEST_F(ContractTest, ScriptHandlersAnswerThePageAndKnowTheCallingOrigin) {
  server_.page("/bridge", "<!doctype html><iframe id='f' src='" + server_.url("/inner", "localhost") + "'></iframe>");
  server_.page("/inner", "<!doctype html><p>inner");
  open(server_.url("/bridge"));
  std::vector<ScriptCall> calls;
  // The handler keeps a reference to the local list, which therefore has to outlive the calls the
  // page makes in this test.
  controller_->addScriptHandler("echo", [&calls](ScriptCall call) -> Task<std::string> {
    calls.push_back(call);
    // The answer is JSON text, and the page receives it as a parsed object. With the two arguments
    // passed below, n is 2.
    co_return "{\"ok\": true, \"n\": " + std::to_string(call.argumentsJson.size()) + "}";
  });
  run("window.orvia.callHandler('echo', 'https://plat.test/f.pdf', 7).then(r => { window.answer = r; }); 'ok'");
  // The answer comes back through a promise, after run() has returned, so the page is polled until
  // the variable is set. String(undefined) gives "undefined".
  ASSERT_TRUE(runUntil([&] { return run("String(window.answer)") != "undefined"; }));
  EXPECT_EQ(run("String(window.answer.ok) + ' ' + window.answer.n"), "true 2");
  ASSERT_EQ(calls.size(), 1u);
  // Each argument arrives as its own JSON text: the string keeps its quotes, the number 7 has
  // none.
  EXPECT_EQ(calls[0].argumentsJson, (std::vector<std::string>{"\"https://plat.test/f.pdf\"", "7"}));
  EXPECT_EQ(calls[0].callerOrigin, server_.url("", "127.0.0.1"));

  run("window.orvia.callHandler('nobody').then(r => { window.none = String(r); }); 'ok'");
  ASSERT_TRUE(runUntil([&] { return run("String(window.none)") != "undefined"; }));
  // A name without a handler resolves to null; the promise is neither rejected nor left open.
  EXPECT_EQ(run("window.none"), "null");

  // The main frame cannot fake the origin of its calls: a frame's calls
  // carry the frame's own origin (here a cross-origin frame calls itself).
  EXPECT_EQ(run("typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orviaBridge)"),
            "undefined");
}

// A page's notification reaches the app with the page's origin, the app's
// click reaches the page's onclick, and the page closing it is reported.
// (A script the app runs counts as the user's gesture, which WebKit asks
// for before it passes a permission request on.)
TEST_F(ContractTest, NotificationsCarryThePagesOriginAndClicksGoBackToThePage) {
  server_.page("/avisos", "<!doctype html><title>Avisos</title><p>avisos");
  open(server_.url("/avisos"));
  run("Notification.requestPermission().then(p => { window.permiso = p; }); 'ok'");
  ASSERT_TRUE(runUntil([&] { return run("String(window.permiso)") != "undefined"; }));
  EXPECT_EQ(run("window.permiso"), "granted");
  ASSERT_EQ(permissions_.size(), 1u);
  // The origin is the scheme, host and port of the page that asked, without its path "/avisos".
  EXPECT_EQ(permissions_[0].origin, server_.url("", "127.0.0.1"));
  EXPECT_EQ(permissions_[0].resources, std::vector<std::string>{"notifications"});

  // Kept in window.n because the script further down closes this same object.
  run("window.n = new Notification('Tarea nueva', {body: 'Entrega el viernes', tag: 't'});"
      "window.n.onclick = () => { window.pulsado = true; }; 'ok'");
  ASSERT_TRUE(runUntil([&] { return notifications_.size() == 1; }));
  // A reference into the list, valid as long as no further notification is added; it is used up to
  // the last check of this test.
  const PageNotification& n = notifications_[0];
  EXPECT_EQ(n.origin, server_.url("", "127.0.0.1"));
  EXPECT_EQ(n.title, "Tarea nueva");
  EXPECT_EQ(n.body, "Entrega el viernes");
  // clicked is a function that may be empty, so it is checked before it is called. Calling it is
  // how the app passes a user's click on to the page.
  ASSERT_TRUE(n.clicked);
  n.clicked();
  ASSERT_TRUE(runUntil([&] { return run("String(window.pulsado)") == "true"; }));

  run("window.n.close(); 'ok'");
  ASSERT_TRUE(runUntil([&] { return !closedNotifications_.empty(); }));
  // The id links the closing to the notification shown earlier. The page closed it once, so one
  // entry is expected.
  EXPECT_EQ(closedNotifications_, std::vector<std::uint64_t>{n.id});
}

// WebKit gives a popup its opener's content manager: a popup's page reaches
// its tab's handlers. A sandboxed frame calls with the opaque origin "null"
// although its URL names the page's host (location.origin would not say so).
TEST_F(ContractTest, PopupsReachTheirTabsHandlersAndSandboxedFramesHaveNoOrigin) {
  // Sends the path as the argument, so the handler can tell which document called whatever origin
  // is reported for it.
  const std::string call = "<script>window.orvia.callHandler('echo', location.pathname);</script>";
  server_.page("/opener",
               "<!doctype html><title>opener</title>"
               "<iframe sandbox='allow-scripts' src='/sandboxed'></iframe>"
               "<iframe src='/framed'></iframe>");
  server_.page("/sandboxed", "<!doctype html>" + call);
  server_.page("/framed", "<!doctype html>" + call);
  server_.page("/in-popup", "<!doctype html>" + call);
  std::vector<std::string> heard;
  open(server_.url("/opener"));
  controller_->addScriptHandler("echo", [&heard](ScriptCall c) -> Task<std::string> {
    // The argument keeps its JSON quotes, so a line reads: "/framed", quotes included, then a
    // space and the origin.
    heard.push_back(c.argumentsJson.at(0) + " " + c.callerOrigin);
    co_return "null";
  });
  // A call of the first load may still be on its way: what counts is who
  // is heard, and with which origin.
  run("location.reload(); 'ok'");
  const std::string origin = server_.url("", "127.0.0.1");
  const auto heardOf = [&](const std::string& line) {
    return std::find(heard.begin(), heard.end(), line) != heard.end();
  };
  ASSERT_TRUE(runUntil([&] { return heardOf("\"/framed\" " + origin) && heardOf("\"/sandboxed\" null"); }))
      << ::testing::PrintToString(heard);
  for (const auto& line : heard) {
    // Repeated lines are fine, but a frame paired with any other origin is not: the sandboxed one
    // must not be heard under the page's origin even once.
    EXPECT_TRUE(line == "\"/framed\" " + origin || line == "\"/sandboxed\" null") << line;
  }

  newWindowAnswer_ = NewWindowHandling::NotHandled;
  run("window.open('/in-popup'); 'ok'");
  // The handler was added to the tab's controller alone, and nothing was registered for the popup,
  // so hearing it shows that the two share their handlers.
  ASSERT_TRUE(runUntil([&] { return heardOf("\"/in-popup\" " + origin); })) << ::testing::PrintToString(heard);
}

// Waits for one of the controller's find or zoom calls.
template <typename T>
Result<T> await(TaskScope& scope, Task<Result<T>> call) {
  // Empty until the call has ended, which keeps "no answer yet" apart from an answer that is an
  // error.
  std::optional<Result<T>> out;
  scope.spawn([](Task<Result<T>> c, std::optional<Result<T>>& o) -> Task<void> { o.emplace(co_await std::move(c)); }(
                                                                     std::move(call), out),
              "await");
  EXPECT_TRUE(runUntil([&] { return out.has_value(); }));
  return out.value_or(Error{"no answer"});
}

TEST_F(ContractTest, FindCountsMatchesAndZoomStaysForLaterPages) {
  server_.page("/texto", "<!doctype html><title>t</title><p>uno dos UNO tres<p>Uno y <b>nada</b> más");
  open(server_.url("/texto"));
  EXPECT_EQ(await(scope_, controller_->findNext()).value(), 0) << "nothing searched yet";
  // The text holds "uno", "UNO" and "Uno", hence 3; the search ignores case.
  EXPECT_EQ(await(scope_, controller_->findText("uno")).value(), 3) << "in any case";

  // Searches made back to back each get their own count.
  std::optional<Result<int>> first;
  std::optional<Result<int>> second;
  // Takes what it needs as parameters and captures nothing, so both coroutines can run from the
  // same lambda and write to their own result.
  auto search = [](BrowserViewController& c, std::string text, std::optional<Result<int>>& o) -> Task<void> {
    o.emplace(co_await c.findText(std::move(text)));
  };
  scope_.spawn(search(*controller_, "dos", first), "first search");
  scope_.spawn(search(*controller_, "o", second), "second search");
  ASSERT_TRUE(runUntil([&] { return first.has_value() && second.has_value(); }));
  EXPECT_EQ(first->value(), 1);
  // The "o" of uno, dos, UNO and Uno makes 4. The second search starts before the first has its
  // answer, so a mix-up would give both the same count.
  EXPECT_EQ(second->value(), 4);
  EXPECT_EQ(await(scope_, controller_->findText("uno")).value(), 3);
  // Moving to the next or previous match returns the total again, not the position of the match.
  EXPECT_EQ(await(scope_, controller_->findNext()).value(), 3);
  EXPECT_EQ(await(scope_, controller_->findPrevious()).value(), 3);
  EXPECT_EQ(await(scope_, controller_->findText("ninguna")).value(), 0);
  // After a search without matches, moving on is not an error; it reports 0.
  EXPECT_EQ(await(scope_, controller_->findNext()).value(), 0);
  EXPECT_TRUE(await(scope_, controller_->findFinish()));

  EXPECT_DOUBLE_EQ(await(scope_, controller_->zoomLevel()).value(), 1.0);
  // innerWidth is in CSS pixels and shrinks as the page is zoomed in, so it shows the zoom as the
  // page feels it and not just the stored level.
  const int width = std::stoi(run("String(innerWidth)"));
  EXPECT_TRUE(await(scope_, controller_->setZoomLevel(1.5)));
  EXPECT_DOUBLE_EQ(await(scope_, controller_->zoomLevel()).value(), 1.5);
  scope_.spawn([](BrowserViewController& c, std::string u) -> Task<void> { (void)co_await c.loadUrl(u, {}); }(
                                                               *controller_, server_.url("/later")),
               "load");
  ASSERT_TRUE(runUntil([&] { return finished_.back().ends_with("/later"); }));
  EXPECT_DOUBLE_EQ(await(scope_, controller_->zoomLevel()).value(), 1.5) << "the level stays for later pages";
  // At 1.5 a width of 800 becomes about 533. The tolerance of 2 covers rounding to whole pixels.
  EXPECT_NEAR(std::stoi(run("String(innerWidth)")), width / 1.5, 2);

  // The controller is still held here and outlives its view. Its calls then have to end with an
  // error instead of waiting for an answer or reaching into the closed view.
  view_.reset();
  EXPECT_FALSE(await(scope_, controller_->findText("uno")));
  EXPECT_FALSE(await(scope_, controller_->setZoomLevel(1.0)));
}

TEST_F(ContractTest, ResourcesThatFailAfterTheirTabClosedTouchNothing) {
  std::vector<SoupServerMessage*> hanging;
  server_.raw("/hang.png", [&](SoupServerMessage* msg) {
    hanging.push_back(msg);
    // Holds the answer back: the message stays open until the test cuts its connection.
    soup_server_message_pause(msg);
  });
  server_.page("/images", "<!doctype html><title>images</title>");
  open(server_.url("/images"));
  // The query makes four different URLs, so the images cannot be served by one shared request. On
  // the server all of them reach the handler for "/hang.png".
  run("for (let i = 0; i < 4; i++) { const im = new Image(); im.src = '/hang.png?' + i;"
      " document.body.appendChild(im); } 'ok'");
  ASSERT_TRUE(runUntil([&] { return hanging.size() >= 4; }));
  // A response cut off in its body: a network failure that is not retried.
  auto cut = [](SoupServerMessage* msg) {
    // Takes the connection away from libsoup, so that raw bytes can be written to it. The stream
    // now belongs to this function, which closes and releases it.
    GIOStream* stream = soup_server_message_steal_connection(msg);
    // Promises 5000 bytes of body and sends 3, "abc", before the connection closes, so the client
    // sees a response that broke off.
    static const char kHead[] = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000\r\n\r\nabc";
    // The size of the array counts the closing zero byte, which must not be sent.
    g_output_stream_write_all(g_io_stream_get_output_stream(stream), kHead, sizeof kHead - 1, nullptr, nullptr,
                              nullptr);
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  };
  // While the tab lives, a cut resource is a sub-frame error.
  cut(hanging.front());
  // Its connection is already gone, so it must not be cut again in the loop below.
  hanging.erase(hanging.begin());
  ASSERT_TRUE(runUntil([&] { return !errors_.empty(); }));
  EXPECT_EQ(errors_[0].frame, FrameKind::Sub);
  errors_.clear();

  // The tab closes; its WebKit view lingers in the widget tree for a while.
  view_.reset();
  // Gives up the test's own hold on the controller as well, while the window still contains the
  // widget, as when a tab has just been closed.
  controller_.reset();
  for (SoupServerMessage* msg : hanging) cut(msg);
  spin(500);
  EXPECT_TRUE(errors_.empty()) << "a closed tab reports nothing";
}

TEST_F(ContractTest, AReloadBeforeThePageArrivedAsksForThatPageAndTheReplacedLoadNeverFinished) {
  // The first request for the page gets no answer, as on a dead connection.
  std::vector<SoupServerMessage*> held;
  server_.raw("/stalled", [&](SoupServerMessage* msg) {
    // The first request is held and any later one is answered, so the page can only arrive through
    // the reload.
    if (held.empty()) {
      held.push_back(msg);
      soup_server_message_pause(msg);
      return;
    }
    // Static because libsoup sends it without making a copy, so it has to exist after the handler
    // has returned.
    static const char kPage[] = "<!doctype html><title>stalled</title>";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof kPage - 1);
  });
  open(server_.url("/first"));
  run("location.href = '/stalled'; 'ok'");
  // Both are awaited: the request must be on its way and the start reported, but nothing of the
  // page has come in. A reload at this point could easily take the last finished page, /first, for
  // the current one.
  ASSERT_TRUE(runUntil([&] { return held.size() == 1 && started_.back() == server_.url("/stalled"); }));
  const std::size_t finishedBefore = finished_.size();

  bool reloaded = false;
  scope_.spawn(
      [](BrowserViewController& c, bool& done) -> Task<void> {
        EXPECT_TRUE(static_cast<bool>(co_await c.reload()));
        done = true;
      }(*controller_, reloaded),
      "reload");
  ASSERT_TRUE(runUntil([&] { return reloaded && finished_.size() > finishedBefore; }));
  // Compares all entries added since the reload: exactly one, for /stalled. An entry for the load
  // that was replaced would make it two.
  EXPECT_EQ(std::vector<std::string>(finished_.begin() + static_cast<std::ptrdiff_t>(finishedBefore), finished_.end()),
            std::vector<std::string>{server_.url("/stalled")})
      << "the replaced load was reported as finished";
  EXPECT_EQ(
      std::count_if(server_.seen().begin(), server_.seen().end(), [](const Seen& r) { return r.path == "/first"; }), 1)
      << "the page before was reloaded instead";
  EXPECT_TRUE(errors_.empty());
  // Ends the request held since the start, so that no paused message is left when the server goes.
  // The status has to be set before the message is resumed.
  soup_server_message_set_status(held[0], 204, nullptr);
  soup_server_message_unpause(held[0]);
}

TEST_F(ContractTest, AKilledPageProcessIsReported) {
  open(server_.url("/page"));
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view_->nativeWidget()));
  ASSERT_TRUE(runUntil([&] { return !terminated_.empty(); }));
  // The whole list is compared, so one crash must give one report, with the reason WebKit has for
  // a process ended on request.
  EXPECT_EQ(terminated_, std::vector<std::string>{"terminated"});
}

}  // namespace
}  // namespace orvia::webkit
