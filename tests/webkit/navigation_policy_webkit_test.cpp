// The navigation policy in real WebKitGTK views, through the whole screen
// state. Every host name reaches one loopback server that the test's
// browser profile uses as its proxy, so look-alike hosts can be served and
// it can be shown that they never receive a request.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/glib/glib_executor.h"
#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/shell/screen_state.h"
#include "plugins/in_app_browser/webkit_browser_view.h"
#include "tests/webkit/webkit_test_support.h"

namespace orvia {
namespace {

using webkit_tests::runUntil;
using webkit_tests::spin;
using webkit_tests::QuietHost;



struct Request {
  std::string host;
  std::string method;
  std::string path;  // with the query
  std::string body;
  std::string referer;
};

// Serves every host: pages keyed by "host/path".
class ProxyServer {
 public:
  ProxyServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &ProxyServer::handle, this, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    EXPECT_EQ(error, nullptr);
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~ProxyServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  std::string proxyUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void page(const std::string& hostPath, std::string html) { pages_[hostPath] = std::move(html); }

  std::vector<Request> from(const std::string& host) const {
    std::vector<Request> out;
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(out), [&](const Request& r) { return r.host == host; });
    return out;
  }
  std::vector<Request> seen;

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) noexcept {
    auto* self = static_cast<ProxyServer*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    Request r;
    const char* host = soup_message_headers_get_one(headers, "Host");
    r.host = host != nullptr ? host : "";
    if (const auto colon = r.host.find(':'); colon != std::string::npos) r.host.resize(colon);
    r.method = soup_server_message_get_method(msg);
    r.path = path;
    if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) r.path += std::string("?") + q;
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    if (body != nullptr && body->length > 0) r.body.assign(body->data, static_cast<std::size_t>(body->length));
    if (const char* ref = soup_message_headers_get_one(headers, "Referer")) r.referer = ref;
    self->seen.push_back(r);
    const auto it = self->pages_.find(r.host + path);
    const std::string html =
        it != self->pages_.end() ? it->second : "<!doctype html><title>" + r.host + path + "</title><p>page";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY, html.data(), html.size());
  }

  SoupServer* server_;
  int port_ = 0;
  std::map<std::string, std::string> pages_;
};


constexpr const char* kHome = "http://app.orviaaula.com/sistema/inicio.php";

const char* const kHomePage = R"HTML(<!doctype html><title>Inicio</title>
<a id="foreign" href="http://es.wikipedia.example/wiki/Quito">wiki</a>
<a id="lookalike" href="http://paypal.com.evil.example/login">look-alike</a>
<a id="lookalike2" href="http://orviaaula.com.evil.example/">look-alike platform</a>
<a id="mail" href="mailto:secretaria@colegio.ec">mail</a>
<a id="zoom" href="http://us02web.zoom.us/j/85512345678?pwd=clave">zoom</a>
<a id="jitsi" href="http://meet.jit.si/clase">jitsi</a>
<a id="gateway" referrerpolicy="no-referrer" href="http://pay.payphonetodoesposible.com/pagar?id=7">pagar</a>
<a id="blank" target="_blank" href="/sistema/curso.php">curso</a>
<form id="post" method="post" action="http://pay.payphonetodoesposible.com/confirmar" referrerpolicy="no-referrer">
  <input name="monto" value="12.50"><input name="ref" value="abc">
</form>
<form id="to-frame" method="post" target="pay3ds" action="http://pay.payphonetodoesposible.com/3ds/metodo">
  <input name="threeDSMethodData" value="e30">
</form>
<iframe name="pay3ds" width="200" height="100"></iframe>
<form id="to-blank" method="post" target="_blank" action="http://pay.payphonetodoesposible.com/pago-nuevo">
  <input name="monto" value="5"><button id="send-blank">pagar</button>
</form>
<form id="to-nowhere" method="post" target="ventana-que-no-existe" action="http://pay.payphonetodoesposible.com/otra">
  <input name="monto" value="6"><button id="send-nowhere">pagar</button>
</form>
<iframe id="ads" name="ads" src="http://ads.example/frame.html" width="200" height="100"></iframe>
<iframe id="ads2" name="ads2" src="http://ads.example/form.html" width="200" height="100"></iframe>
)HTML";

// Hostile frames: one clicks its own link, one posts its own form.
const char* const kAdsFrame = R"HTML(<!doctype html>
<a id="l" href="http://ads.example/next.html">next</a>
<script>setTimeout(() => document.getElementById('l').click(), 10);</script>)HTML";
const char* const kAdsForm = R"HTML(<!doctype html>
<form id="f" method="post" action="http://ads.example/collect"><input name="x" value="1"></form>
<script>setTimeout(() => document.getElementById('f').submit(), 10);</script>)HTML";

class PolicyInWebKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
    folder = std::filesystem::temp_directory_path() / ("orvia-policy-" + std::to_string(::getpid()));
    profile = std::make_unique<webkit::WebKitProfile>(executor, folder.string());
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(server.proxyUrl().c_str(), nullptr);
    webkit_network_session_set_proxy_settings(profile->session(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    server.page("app.orviaaula.com/sistema/inicio.php", kHomePage);
    server.page("ads.example/frame.html", kAdsFrame);
    server.page("ads.example/form.html", kAdsForm);
    prefs.values["ultima_url"] = kHome;

    PlatformServices services;
    services.browserViews = profile.get();
    services.cookies = profile.get();
    services.urlLauncher = &launcher;
    services.preferences = &prefs;
    Deployment d = productionDeployment();
    d.baseUrl = "http://app.orviaaula.com";
    state = WebViewScreenState::create({executor, host, d, services, gate});
    state->initState();
    ASSERT_TRUE(runUntil([&] { return !state->tabs().empty(); }));
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
    gtk_window_set_child(GTK_WINDOW(window), widgetOf(state->tabs()[0]->id));
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(runUntil([&] { return state->tabs()[0]->title == "Inicio"; })) << "the home page never loaded";
  }
  void TearDown() override {
    state->dispose();
    state.reset();
    gtk_window_destroy(GTK_WINDOW(window));
    spin(50);
    profile.reset();
    webkit_tests::removeProfileFolder(folder);
    setLogSink(nullptr);
  }
  GtkWidget* widgetOf(const std::string& tabId) {
    return static_cast<GtkWidget*>(state->viewFor(tabId)->nativeWidget());
  }
  TabData& first() { return *state->tabs()[0]; }
  void script(const std::string& code) {
    bool done = false;
    state->run([](std::shared_ptr<BrowserViewController> c, std::string s, bool& d) -> Task<void> {
      (void)co_await c->runScript(s);
      d = true;
    }(first().controller, code, done), "script");
    ASSERT_TRUE(runUntil([&] { return done; }));
  }
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  std::vector<std::string> log;
  GlibExecutor executor;
  ProxyServer server;
  std::filesystem::path folder;
  std::unique_ptr<webkit::WebKitProfile> profile;
  testing::FakeUrlLauncher launcher;
  testing::FakePreferences prefs;
  QuietHost host;
  NoUpdateVersionGate gate;
  std::shared_ptr<WebViewScreenState> state;
  GtkWidget* window = nullptr;
};

TEST_F(PolicyInWebKitTest, ForeignLinksAndLookAlikesLeaveTheAppWithoutARequest) {
  for (const char* id : {"foreign", "lookalike", "lookalike2"}) script(std::string("document.getElementById('") + id + "').click()");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 3; }));
  EXPECT_EQ(launcher.launched, (std::vector<std::string>{"http://es.wikipedia.example/wiki/Quito",
                                                          "http://paypal.com.evil.example/login",
                                                          "http://orviaaula.com.evil.example/"}));
  spin(300);
  EXPECT_TRUE(server.from("es.wikipedia.example").empty());
  EXPECT_TRUE(server.from("paypal.com.evil.example").empty()) << "the look-alike never hears of the platform";
  EXPECT_TRUE(server.from("orviaaula.com.evil.example").empty());
  EXPECT_EQ(first().url, kHome);
}

TEST_F(PolicyInWebKitTest, MailAndPhoneLinksGoToTheSystemAndTheTabStays) {
  // One at a time: a page's newer navigation replaces one not yet started.
  script("document.getElementById('mail').click()");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 1; }));
  script("location.href = 'tel:+593991234567'");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 2; }));
  script("location.href = 'whatsapp://send?phone=593'");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 3; }));
  EXPECT_EQ(launcher.launched, (std::vector<std::string>{"mailto:secretaria@colegio.ec", "tel:+593991234567",
                                                          "whatsapp://send?phone=593"}));
  spin(2000);  // past the retry delay: no load error, no retry
  EXPECT_EQ(first().retryCount, 0);
  EXPECT_FALSE(first().errorMessage);
  EXPECT_EQ(first().url, kHome);
}

TEST_F(PolicyInWebKitTest, ZoomOpensTheAppAndMeetingsStayInTheTab) {
  script("document.getElementById('zoom').click()");
  ASSERT_TRUE(runUntil([&] { return !launcher.launched.empty(); }));
  EXPECT_EQ(launcher.launched[0], "zoommtg://us02web.zoom.us/join?action=join&confno=85512345678&pwd=clave");
  script("document.getElementById('jitsi').click()");
  ASSERT_TRUE(runUntil([&] { return first().url == "http://meet.jit.si/clase"; }));
  EXPECT_EQ(launcher.launched.size(), 1u);
}

TEST_F(PolicyInWebKitTest, AGatewayGetArrivesOnceWithThePlatformAsReferrer) {
  script("document.getElementById('gateway').click()");
  ASSERT_TRUE(runUntil([&] { return first().url == "http://pay.payphonetodoesposible.com/pagar?id=7"; }));
  const auto requests = server.from("pay.payphonetodoesposible.com");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].referer, "http://app.orviaaula.com/");
  EXPECT_TRUE(launcher.launched.empty());
}

TEST_F(PolicyInWebKitTest, AGatewayPostArrivesOnceWithItsBody) {
  script("document.getElementById('post').submit()");
  ASSERT_TRUE(runUntil([&] { return first().url == "http://pay.payphonetodoesposible.com/confirmar"; }));
  const auto requests = server.from("pay.payphonetodoesposible.com");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "monto=12.50&ref=abc");
}

TEST_F(PolicyInWebKitTest, PaymentFormsAimedAtAFrameStayInTheirFrame) {
  // A card payment's hidden 3-D Secure frame: the answer goes into it.
  script("document.getElementById('to-frame').requestSubmit()");
  ASSERT_TRUE(runUntil([&] { return !server.from("pay.payphonetodoesposible.com").empty(); }));
  spin(500);
  EXPECT_EQ(first().url, kHome) << "the tab was taken away from its page";
  EXPECT_EQ(server.from("pay.payphonetodoesposible.com")[0].body, "threeDSMethodData=e30");
  EXPECT_EQ(state->tabs().size(), 1u);
}

TEST_F(PolicyInWebKitTest, PaymentFormsThatWouldOpenAWindowStayInTheTab) {
  for (const char* button : {"send-blank", "send-nowhere"}) {
    const std::size_t before = server.from("pay.payphonetodoesposible.com").size();
    script(std::string("document.getElementById('") + button + "').click()");
    ASSERT_TRUE(runUntil([&] { return server.from("pay.payphonetodoesposible.com").size() > before; })) << button;
    ASSERT_TRUE(runUntil([&] { return first().url.starts_with("http://pay.payphonetodoesposible.com/"); })) << button;
    EXPECT_EQ(state->tabs().size(), 1u) << button;
    script("history.back()");
    ASSERT_TRUE(runUntil([&] { return first().url == kHome; })) << button;
  }
}

TEST_F(PolicyInWebKitTest, NewWindowsOpenTabsButAnEmptyOneDoesNot) {
  script("document.getElementById('blank').click()");
  ASSERT_TRUE(runUntil([&] { return state->tabs().size() == 2; }));
  EXPECT_EQ(state->tabs()[1]->url, "http://app.orviaaula.com/sistema/curso.php");
  EXPECT_EQ(state->activeTabId(), state->tabs()[1]->id);
  script("window.open(''); window.open('about:blank')");
  spin(500);
  EXPECT_EQ(state->tabs().size(), 2u);
  script("window.open('http://es.wikipedia.example/x')");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 1; }));
  EXPECT_EQ(state->tabs().size(), 2u);
}

TEST_F(PolicyInWebKitTest, SubFrameNavigationsNeverReachThePolicysLaterSteps) {
  ASSERT_TRUE(runUntil([&] { return server.from("ads.example").size() >= 4; }));
  spin(300);
  // Inserted frames and src changes to foreign and payment hosts load in place.
  script(R"(
    const f = document.createElement('iframe'); f.src = 'http://tracker.example/pixel.html'; document.body.appendChild(f);
    document.getElementById('ads').src = 'http://www.paypal.com/widget';
  )");
  ASSERT_TRUE(runUntil([&] { return !server.from("tracker.example").empty() && !server.from("www.paypal.com").empty(); }));
  spin(300);
  const auto ads = server.from("ads.example");
  EXPECT_TRUE(std::any_of(ads.begin(), ads.end(), [](const Request& r) { return r.path == "/next.html"; }));
  EXPECT_TRUE(std::any_of(ads.begin(), ads.end(), [](const Request& r) {
    return r.method == "POST" && r.path == "/collect" && r.body == "x=1";
  }));
  EXPECT_EQ(server.from("www.paypal.com").size(), 1u) << "a frame's gateway is not loaded again";
  EXPECT_TRUE(launcher.launched.empty()) << "no frame navigation is handed to the system";
  EXPECT_EQ(first().url, kHome);
  EXPECT_EQ(state->tabs().size(), 1u);
}

}  // namespace
}  // namespace orvia

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gtk_init();
  return RUN_ALL_TESTS();
}
