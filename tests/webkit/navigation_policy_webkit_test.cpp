// The navigation policy in real WebKitGTK views, through the whole screen
// state. Every host name reaches one loopback server that the test's
// browser profile uses as its proxy, so look-alike hosts can be served and
// it can be shown that they never receive a request.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/platform/testing/fakes.h"
#include "app/shell/screen_state.h"
#include "tests/webkit/webkit_test_support.h"

namespace orvia {
namespace {

using namespace webkit_tests;

// Serves every host: pages keyed by "host/path".
class ProxyServer {
 public:
  std::string proxyUrl() const { return server_.url(); }
  // The key is host and path run together without a scheme, such as "ads.example/frame.html".
  // Registering the same key again replaces the page.
  void page(const std::string& hostPath, std::string html) { pages_[hostPath] = std::move(html); }
  void redirect(const std::string& hostPath, std::string to) { redirects_[hostPath] = std::move(to); }
  // Answered only after `ms`: a frame that takes its time.
  void slow(const std::string& hostPath, int ms) { slow_[hostPath] = ms; }

  // Selects by the exact host, whatever the path. An empty result is the proof that a refused
  // address was not contacted, since any host would have been answered here.
  std::vector<SeenRequest> from(const std::string& host) const {
    return server_.seenWhere([&](const SeenRequest& r) { return r.host() == host; });
  }

 private:
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::string> redirects_;
  std::map<std::string, int> slow_;
  // Looks for a redirect, then a page, then a delay. A redirect returns at once, so slow() has no
  // effect on an address that also redirects. The maps stand above the server so that they outlive
  // it.
  LoopbackServer server_{[this](SoupServerMessage* msg, const std::string& path, const SeenRequest& r) {
    if (const auto to = redirects_.find(r.host() + path); to != redirects_.end()) {
      soup_server_message_set_redirect(msg, 302, to->second.c_str());
      return;
    }
    const auto it = pages_.find(r.host() + path);
    // A host or path without a page still gets a 200 with "host/path" as title. Foreign and
    // gateway addresses need no setup, and a navigation that slips through would load and be
    // noticed.
    LoopbackServer::respondHtml(
        msg, it != pages_.end() ? it->second : "<!doctype html><title>" + r.host() + path + "</title><p>page");
    if (const auto delay = slow_.find(r.host() + path); delay != slow_.end()) {
      // The answer is already filled in; pausing only holds it back. The main loop stays free, so
      // other requests are served while this one waits.
      soup_server_message_pause(msg);
      g_timeout_add(
          static_cast<guint>(delay->second),
          [](gpointer m) noexcept -> gboolean {
            // The timer owns the reference taken with g_object_ref below, which keeps the message
            // alive even if the client gives up meanwhile. It is dropped after the unpause, and
            // G_SOURCE_REMOVE makes the timer fire once.
            soup_server_message_unpause(static_cast<SoupServerMessage*>(m));
            g_object_unref(m);
            return G_SOURCE_REMOVE;
          },
          g_object_ref(msg));
    }
  }};
};

constexpr const char* kHome = "http://app.orviaaula.com/sistema/inicio.php";

// The gateway link and the first payment form ask for no referrer, so a Referer that reaches the
// gateway cannot come from the page. The last two forms aim at a new window and at a frame name
// that does not exist, which an engine also treats as a new window. The ads frames at the end
// start navigating by themselves soon after loading.
const char* const kHomePage = R"HTML(<!doctype html><title>Inicio</title>
<a id="foreign" href="http://es.wikipedia.example/wiki/Quito">wiki</a>
<a id="lookalike" href="http://paypal.com.evil.example/login">look-alike</a>
<a id="lookalike2" href="http://orviaaula.com.evil.example/">look-alike platform</a>
<a id="mail" href="mailto:secretaria@colegio.ec">mail</a>
<a id="zoom" href="http://us02web.zoom.us/j/85512345678?pwd=clave">zoom</a>
<a id="jitsi" href="http://meet.jit.si/clase">jitsi</a>
<a id="gateway" referrerpolicy="no-referrer" href="http://pay.payphonetodoesposible.com/pagar?id=7">pagar</a>
<a id="blank" target="_blank" href="/sistema/curso.php">curso</a>
<a id="report" href="/sistema/reporte_redir.php">reporte</a>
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
// Neither /collect nor /next.html has a page of its own, so the frames end on the plain fallback
// page and do not submit or click again.
const char* const kAdsForm = R"HTML(<!doctype html>
<form id="f" method="post" action="http://ads.example/collect"><input name="x" value="1"></form>
<script>setTimeout(() => document.getElementById('f').submit(), 10);</script>)HTML";

// A platform page that embeds frames trying what a hostile ad would.
const char* const kAdsPage = R"HTML(<!doctype html><title>Anuncios</title>
<iframe src="http://ads.example/apps.html" width="200" height="100"></iframe>
<iframe src="whatsapp://send?text=hola" width="200" height="100"></iframe>
<iframe src="http://ads.example/popup.html" width="200" height="100"></iframe>)HTML";
// The frame sends itself to an app's scheme from a timer, with no user gesture behind it.
const char* const kAdsApps = R"HTML(<!doctype html><p>ad
<script>setTimeout(() => { location.href = 'tg://resolve?domain=spam'; }, 10);</script>)HTML";
// Tries two windows without a click: an empty one dressed up with the platform's title, and one
// with a genuine platform address. The second shows that a good address does not make up for the
// missing gesture. window.open returns null when refused, hence the check on w.
const char* const kAdsPopup = R"HTML(<!doctype html><p>ad
<script>setTimeout(() => {
  const w = window.open('');
  if (w) w.document.write('<title>ORVIA Aula Virtual</title><p>Ingrese su clave');
  window.open('http://app.orviaaula.com/sistema/curso.php');
}, 10);</script>)HTML";

// The list belongs to GTK and is not released here. Tests compare the count with one taken
// earlier, because the app's main window is already in it.
int toplevelWindows() {
  GListModel* all = gtk_window_get_toplevels();
  return static_cast<int>(g_list_model_get_n_items(all));
}

// Opens the screen on kHome with the production deployment and a proxy in front of every host.
// Tests then act through page scripts and judge by two records: what the launcher was given and
// which hosts the server heard from.
class PolicyInWebKitTest : public ScreenTest {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("orvia-policy-" + std::to_string(::getpid()));
    profile = std::make_unique<webkit::WebKitProfile>(executor, folder.string());
    // Has to be set before openScreen, or the first page load would go out to the real host names.
    useProxy(server.proxyUrl());
    server.page("app.orviaaula.com/sistema/inicio.php", kHomePage);
    server.page("ads.example/frame.html", kAdsFrame);
    server.page("ads.example/form.html", kAdsForm);
    server.page("app.orviaaula.com/sistema/anuncios.php", kAdsPage);
    server.page("ads.example/apps.html", kAdsApps);
    server.page("ads.example/popup.html", kAdsPopup);
    prefs.values["ultima_url"] = kHome;

    PlatformServices services;
    services.urlLauncher = &launcher;
    Deployment d = productionDeployment();
    // Only the base address changes, to plain http, which a proxy can answer directly without a
    // TLS tunnel. The host lists stay those of production, so the policy is tested with its real
    // rules.
    d.baseUrl = "http://app.orviaaula.com";
    openScreen(
        services, d, [&] { return first().title == "Inicio"; }, "the home page never loaded");
  }

  ProxyServer server;
  testing::FakeUrlLauncher launcher;
};

TEST_F(PolicyInWebKitTest, ForeignLinksAndLookAlikesLeaveTheAppWithoutARequest) {
  for (const char* id : {"foreign", "lookalike", "lookalike2"})
    script(std::string("document.getElementById('") + id + "').click()");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 3; }));
  EXPECT_EQ(launcher.launched,
            (std::vector<std::string>{"http://es.wikipedia.example/wiki/Quito", "http://paypal.com.evil.example/login",
                                      "http://orviaaula.com.evil.example/"}));
  // The launcher is told before a stray request would arrive, so the loop runs on a little before
  // the server's record is read.
  spin(300);
  EXPECT_TRUE(server.from("es.wikipedia.example").empty());
  EXPECT_TRUE(server.from("paypal.com.evil.example").empty()) << "the look-alike never hears of the platform";
  EXPECT_TRUE(server.from("orviaaula.com.evil.example").empty());
  EXPECT_EQ(first().url, kHome);
}

TEST_F(PolicyInWebKitTest, AForeignPageRefusedOnceIsDecidedAgainWhenAScriptAsksForIt) {
  script("document.getElementById('foreign').click()");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 1; }));
  // No click to hint at: the request leaves, and its answer is decided.
  script("top.location = 'http://es.wikipedia.example/wiki/Quito'");
  // The same address must be launched a second time: a refusal is not remembered as an answer for
  // later attempts.
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 2; })) << "the second time was not decided";
  spin(300);
  EXPECT_EQ(first().url, kHome);
  EXPECT_EQ(first().title, "Inicio");
}

TEST_F(PolicyInWebKitTest, ALinksRedirectBesideASlowFrameIsDecidedBeforeItsRequest) {
  // The report link answers with a one-time link on another host; a frame
  // that is still loading must not make that redirect ambiguous.
  server.redirect("app.orviaaula.com/sistema/reporte_redir.php", "http://once.example/ticket?uso=unico");
  // The frame's answer is held for 1500 ms and the link is clicked after 100 ms, so the redirect
  // arrives while the frame is still loading.
  server.slow("slow.example/frame.html", 1500);
  script(R"(
    const f = document.createElement('iframe'); f.src = 'http://slow.example/frame.html'; document.body.appendChild(f);
    setTimeout(() => document.getElementById('report').click(), 100);
  )");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 1; }));
  EXPECT_EQ(launcher.launched[0], "http://once.example/ticket?uso=unico");
  // Outlasts the 1500 ms frame, so its late answer is also in before the checks that the one-time
  // link went unused and the tab stayed.
  spin(1800);
  EXPECT_TRUE(server.from("once.example").empty()) << "the one-time link was used up by the app";
  EXPECT_EQ(first().url, kHome);
}

TEST_F(PolicyInWebKitTest, FramesOpenNoAppsAndNoWindowsWithoutAClick) {
  const int windows = toplevelWindows();
  script("location.href = '/sistema/anuncios.php'");
  ASSERT_TRUE(runUntil([&] { return first().title == "Anuncios"; }));
  ASSERT_TRUE(runUntil([&] { return server.from("ads.example").size() >= 2; }));
  // The frames act from timers after they load. Nothing visible is expected to happen, so there is
  // no condition to wait for, and a fixed time must do.
  spin(1500);
  EXPECT_TRUE(launcher.launched.empty()) << "a frame launched an app of the desktop";
  // The log lines show that the attempts were made and refused; an empty launcher alone would also
  // fit frames that had not run yet.
  EXPECT_TRUE(logged("🚫 Enlace externo de un marco sin gesto del usuario ignorado: tg://resolve?domain=spam"));
  EXPECT_TRUE(logged("🚫 Enlace externo de un marco sin gesto del usuario ignorado: whatsapp://send?text=hola"));
  EXPECT_TRUE(logged("🚫 Ventana sin gesto del usuario de un marco ajeno rechazada: "));
  EXPECT_EQ(toplevelWindows(), windows) << "an ad's blank window became an app window";
  EXPECT_EQ(state->tabs().size(), 1u) << "an ad opened a tab without a click";
  EXPECT_TRUE(server.from("app.orviaaula.com").size() >= 2);
}

TEST_F(PolicyInWebKitTest, ABlankPopupSentToAForeignHostIsDecidedBeforeItsRequest) {
  // Counted before the script, so the check below can ask for exactly one window more.
  const int windows = toplevelWindows();
  script(R"(
    const w = window.open('');
    w.document.write('<p>Cargando...');
    w.location.href = 'http://other.example/x';
  )");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 1; }));
  EXPECT_EQ(launcher.launched[0], "http://other.example/x");
  spin(300);
  EXPECT_TRUE(server.from("other.example").empty()) << "the foreign host heard from the popup";
  // The platform's own blank window is a window, named after its page.
  GListModel* all = gtk_window_get_toplevels();
  ASSERT_EQ(toplevelWindows(), windows + 1);
  bool named = false;
  for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
    // g_list_model_get_item hands over a reference of its own, which the unref at the end of the
    // loop gives back. The title may be null and is checked before it is made into a string.
    auto* shown = GTK_WINDOW(g_list_model_get_item(all, i));
    const char* title = gtk_window_get_title(shown);
    // The address may be shown with or without its scheme; either form names the platform and not
    // the text the script wrote.
    named = named || (title != nullptr && std::string(title) == "http://app.orviaaula.com — ORVIA Aula Virtual") ||
            (title != nullptr && std::string(title) == "app.orviaaula.com — ORVIA Aula Virtual");
    g_object_unref(shown);
  }
  EXPECT_TRUE(named);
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
  // Handing an address to the system stops the load in the view. That stop must not be taken for a
  // failed load, which would set an error and count a retry.
  EXPECT_EQ(first().retryCount, 0);
  EXPECT_FALSE(first().errorMessage);
  EXPECT_EQ(first().url, kHome);
}

TEST_F(PolicyInWebKitTest, ZoomOpensTheAppAndMeetingsStayInTheTab) {
  script("document.getElementById('zoom').click()");
  ASSERT_TRUE(runUntil([&] { return !launcher.launched.empty(); }));
  // The meeting number after /j/ becomes confno and the pwd value is carried over, so
  // /j/85512345678?pwd=clave ends up in a zoommtg address on the same host.
  EXPECT_EQ(launcher.launched[0], "zoommtg://us02web.zoom.us/join?action=join&confno=85512345678&pwd=clave");
  script("document.getElementById('jitsi').click()");
  ASSERT_TRUE(runUntil([&] { return first().url == "http://meet.jit.si/clase"; }));
  // Still the one launch from the Zoom link: the Jitsi meeting loaded in the tab and was not
  // handed out as well.
  EXPECT_EQ(launcher.launched.size(), 1u);
}

TEST_F(PolicyInWebKitTest, AGatewayGetArrivesOnceWithThePlatformAsReferrer) {
  script("document.getElementById('gateway').click()");
  ASSERT_TRUE(runUntil([&] { return first().url == "http://pay.payphonetodoesposible.com/pagar?id=7"; }));
  const auto requests = server.from("pay.payphonetodoesposible.com");
  // One request means that the click itself was stopped before it reached the gateway and only the
  // load with the referrer got there. A payment address opened twice could count twice.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The link says no-referrer, so this value has to be supplied by the app: the base address with
  // a closing slash, not the full address of the page.
  EXPECT_EQ(requests[0].header("Referer"), "http://app.orviaaula.com/");
  EXPECT_TRUE(launcher.launched.empty());
}

TEST_F(PolicyInWebKitTest, AGatewayPostArrivesOnceWithItsBody) {
  script("document.getElementById('post').submit()");
  ASSERT_TRUE(runUntil([&] { return first().url == "http://pay.payphonetodoesposible.com/confirmar"; }));
  const auto requests = server.from("pay.payphonetodoesposible.com");
  // A POST must go through as the page sent it. Stopping it and loading the address again would
  // lose the body or send the form twice.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "monto=12.50&ref=abc");
}

TEST_F(PolicyInWebKitTest, PaymentFormsAimedAtAFrameStayInTheirFrame) {
  // A card payment's hidden 3-D Secure frame: the answer goes into it.
  script("document.getElementById('to-frame').requestSubmit()");
  ASSERT_TRUE(runUntil([&] { return !server.from("pay.payphonetodoesposible.com").empty(); }));
  // The form's request has arrived, but a wrong move of the tab would follow a little later, so
  // there is a wait before the address is checked.
  spin(500);
  EXPECT_EQ(first().url, kHome) << "the tab was taken away from its page";
  EXPECT_EQ(server.from("pay.payphonetodoesposible.com")[0].body, "threeDSMethodData=e30");
  EXPECT_EQ(state->tabs().size(), 1u);
}

TEST_F(PolicyInWebKitTest, PaymentFormsThatWouldOpenAWindowStayInTheTab) {
  for (const char* button : {"send-blank", "send-nowhere"}) {
    // Requests of the first round stay in the server's record, so the second button has to be
    // measured against the count before its own click.
    const std::size_t before = server.from("pay.payphonetodoesposible.com").size();
    script(std::string("document.getElementById('") + button + "').click()");
    ASSERT_TRUE(runUntil([&] { return server.from("pay.payphonetodoesposible.com").size() > before; })) << button;
    ASSERT_TRUE(runUntil([&] { return first().url.starts_with("http://pay.payphonetodoesposible.com/"); })) << button;
    EXPECT_EQ(state->tabs().size(), 1u) << button;
    // Both forms live on the home page, so the tab must be back there before the next button can
    // be found and clicked.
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
  // Neither empty window may become a tab, so the count stays at the two from the link above.
  EXPECT_EQ(state->tabs().size(), 2u);
  script("window.open('http://es.wikipedia.example/x')");
  ASSERT_TRUE(runUntil([&] { return launcher.launched.size() == 1; }));
  // Leaves time for a second decision on the same window, which would show as a second launch.
  spin(500);
  EXPECT_EQ(launcher.launched.size(), 1u) << "the window was decided twice";
  EXPECT_TRUE(server.from("es.wikipedia.example").empty());
  EXPECT_EQ(state->tabs().size(), 2u);
}

TEST_F(PolicyInWebKitTest, SubFrameNavigationsNeverReachThePolicysLaterSteps) {
  // The home page's two ads frames make four requests: frame.html, next.html, form.html and the
  // POST to /collect. Waiting for them keeps the new src set below from cutting off the first
  // frame's own click.
  ASSERT_TRUE(runUntil([&] { return server.from("ads.example").size() >= 4; }));
  spin(300);
  // Inserted frames and src changes to foreign and payment hosts load in place.
  script(R"(
    const f = document.createElement('iframe'); f.src = 'http://tracker.example/pixel.html'; document.body.appendChild(f);
    document.getElementById('ads').src = 'http://www.paypal.com/widget';
  )");
  ASSERT_TRUE(
      runUntil([&] { return !server.from("tracker.example").empty() && !server.from("www.paypal.com").empty(); }));
  spin(300);
  const auto ads = server.from("ads.example");
  EXPECT_TRUE(std::any_of(ads.begin(), ads.end(), [](const SeenRequest& r) { return r.path == "/next.html"; }));
  EXPECT_TRUE(std::any_of(ads.begin(), ads.end(), [](const SeenRequest& r) {
    return r.method == "POST" && r.path == "/collect" && r.body == "x=1";
  }));
  // In the tab, a gateway link is loaded by the app with a referrer. Doing the same for a frame
  // would show here as a second request.
  EXPECT_EQ(server.from("www.paypal.com").size(), 1u) << "a frame's gateway is not loaded again";
  EXPECT_TRUE(launcher.launched.empty()) << "no frame navigation is handed to the system";
  EXPECT_EQ(first().url, kHome);
  EXPECT_EQ(state->tabs().size(), 1u);
}

}  // namespace
}  // namespace orvia
