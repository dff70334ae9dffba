/*
 * Checks NavigationPolicy together with a real ExternalLinks, faking only the edges: the launcher,
 * the download gate and the browser view. Each decision is therefore tested along with its side
 * effects, namely files started, links launched, pages loaded again and tabs opened. The helpers
 * build a request, spawn the policy's coroutine and run the loop until idle before they return the
 * answer. _onDownloadStart has no answer to wait for, so its test runs the loop itself. Duplicate
 * counts and recorded calls build up within a test, which matters when a URL is used twice.
 */
#include "app/browser/navigation_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/deployment.h"
#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

// Answers the probe from a table; records what the policy asks.
class FakeDownloads final : public DownloadGate {
 public:
  // A URL missing here makes the probe answer nothing, which the navigation and new-window steps
  // take to mean a page, not a file.
  std::map<std::string, std::string> kinds;  // URL -> content kind
  std::vector<std::string> generators;       // URL prefixes that look like generators
  // Records each probe in order, including those that find no kind.
  std::vector<std::string> probed;
  std::vector<std::string> started;  // "url kind"
  // How often each URL has been put to the duplicate check.
  std::map<std::string, int> accepted;

  bool _pareceGeneradorArchivos(const std::string& url) override {
    for (const auto& g : generators) {
      if (url.starts_with(g)) return true;
    }
    return false;
  }
  // Records the URL before looking it up, so a test can tell a probe that found nothing from no
  // probe at all.
  Task<std::optional<std::string>> _obtenerContentType(std::string url) override {
    probed.push_back(url);
    auto it = kinds.find(url);
    co_return it == kinds.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // Asking also marks the URL: the first call compares 0 and returns false, the second compares 1
  // and returns true. The policy must therefore ask just once per attempt, or a first download
  // would count as its own duplicate.
  bool _descargaDuplicada(const std::string& url) override { return accepted[url]++ > 0; }
  void _descargarArchivo(std::string url, std::optional<std::string> kind) override {
    // A missing kind is written as "none", so a download without one still shows in the list.
    started.push_back(url + " " + kind.value_or("none"));
  }
};

// Has no trailing slash, because the policy adds one when it builds the Referer.
constexpr const char* kBase = "https://app.orviaaula.com";

class NavigationPolicyTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the fakes and the deployment exist before links,
  // and links before policy, which keeps references to links and downloads. The null snack bar
  // means a link that cannot be opened shows no message here.
  NavigationPolicyTest()
      : links({{deployment.allowedHosts, deployment.meetingHost, deployment.zoomWebDomains, deployment.jitsiDomain,
                deployment.eightByEightDomain},
               &launcher,
               nullptr,
               [] { return true; }}),
        policy({kBase, deployment.allowedHosts, deployment.socialLoginHosts, downloads, links,
                [this](std::string url) { newTabs.push_back(std::move(url)); },
                [this](Task<void> t, std::string name) { scope.spawn(std::move(t), std::move(name)); }}) {}

  void SetUp() override {
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
  }
  void TearDown() override { setLogSink(nullptr); }

  // Builds a request from the page itself. The headers hold no Referer, so a GET to a payment
  // gateway counts as a first visit unless the test replaces them.
  NavigationRequest main(std::string url, std::string method = "GET") {
    NavigationRequest r;
    r.url = std::move(url);
    r.frame = FrameKind::Main;
    r.method = std::move(method);
    r.headers = Headers{{"User-Agent", "x"}};
    r.controller = view;
    return r;
  }
  // Runs one navigation to its decision. The task writes through a reference to a local, so the
  // loop has to finish it before this returns.
  NavigationDecision decide(NavigationRequest r) {
    std::optional<NavigationDecision> answer;
    scope.spawn(
        [](NavigationPolicy& p, NavigationRequest req, std::optional<NavigationDecision>& out) -> Task<void> {
          out = co_await p._shouldOverrideUrlLoading(std::move(req));
        }(policy, std::move(r), answer),
        "decide");
    loop.runUntilIdle();
    EXPECT_TRUE(answer.has_value());
    // The fallback is reached only after the expectation above has failed; it merely avoids
    // reading an empty optional.
    return answer.value_or(NavigationDecision::Allow);
  }
  // From the platform's page, by default.
  NewWindowHandling window(std::string url, std::string opener = kBase, bool userGesture = false) {
    // The default opener is a platform page, which may open windows without a user gesture, so
    // callers pass the other arguments only to test foreign frames.
    std::optional<NewWindowHandling> answer;
    scope.spawn(
        [](NavigationPolicy& p, NewWindowRequest r, std::optional<NewWindowHandling>& out) -> Task<void> {
          out = co_await p._onCreateWindow(std::move(r));
        }(policy, NewWindowRequest{std::move(url), userGesture, std::move(opener)}, answer),
        "window");
    loop.runUntilIdle();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(NewWindowHandling::NotHandled);
  }
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  std::vector<std::string> log;
  testing::ManualExecutor loop;
  // Declared after loop, which it is built on, so it is destroyed before it.
  TaskScope scope{loop};
  Deployment deployment = productionDeployment();
  testing::FakeUrlLauncher launcher;
  FakeDownloads downloads;
  // Shared with each request, so the test can still read the recorded calls after a request is
  // gone.
  std::shared_ptr<testing::FakeBrowserController> view = std::make_shared<testing::FakeBrowserController>();
  std::vector<std::string> newTabs;
  // Must stay above policy, which holds a reference to it.
  ExternalLinks links;
  NavigationPolicy policy;
};

// Steps run from cheap refusals to the external-link check, and the first one that settles the
// matter ends the decision.
TEST_F(NavigationPolicyTest, EachStepDecidesInOrder) {
  using D = NavigationDecision;
  // Both prefixes trigger a probe, but only the first has a kind in the table, so the report page
  // goes on to be allowed.
  downloads.generators = {"https://app.orviaaula.com/exportar", "https://app.orviaaula.com/reporte"};
  downloads.kinds["https://app.orviaaula.com/exportar_notas.php"] = "application/pdf";
  struct Case {
    const char* url;
    FrameKind frame;
    D expected;
  };
  // The PayPal row is allowed because a sub-frame's web request returns before the payment step;
  // in the main frame the same URL would be cancelled and loaded again.
  const Case cases[] = {
      {"about:blank", FrameKind::Main, D::Allow},
      {"about:srcdoc", FrameKind::Main, D::Allow},
      {"https://evil.example/ad", FrameKind::Sub, D::Allow},
      {"https://www.paypal.com/checkout", FrameKind::Sub, D::Allow},
      {"https://app.orviaaula.com/exportar_notas.php", FrameKind::Main, D::Cancel},
      {"https://app.orviaaula.com/reporte_pdf.php", FrameKind::Main, D::Allow},  // probe found a page
      {"https://app.orviaaula.com/sistema/", FrameKind::Main, D::Allow},
      {"https://es.wikipedia.org/", FrameKind::Main, D::Cancel},
      {"mailto:a@b.c", FrameKind::Main, D::Cancel},
      {"https://meet.jit.si/x", FrameKind::Main, D::Allow},
  };
  for (const auto& c : cases) {
    auto r = main(c.url);
    r.frame = c.frame;
    EXPECT_EQ(decide(r), c.expected) << c.url;
  }
  EXPECT_TRUE(logged("🔗 Navegando: about:blank"));
  EXPECT_TRUE(logged("📥 Descargando: https://app.orviaaula.com/exportar_notas.php (Content-Type: application/pdf)"));
  EXPECT_EQ(downloads.started,
            std::vector<std::string>{"https://app.orviaaula.com/exportar_notas.php application/pdf"});
  EXPECT_EQ(downloads.probed.size(), 2u) << "sub-frames and pages that are no generators are never probed";
  // The foreign sub-frame page is absent: only main-frame links reached the launcher.
  EXPECT_EQ(launcher.launched, (std::vector<std::string>{"https://es.wikipedia.org/", "mailto:a@b.c"}));
}

TEST_F(NavigationPolicyTest, ASecondNavigationToTheSameFileIsADuplicate) {
  downloads.generators = {"https://app.orviaaula.com/descargar.php"};
  const std::string url = "https://app.orviaaula.com/descargar.php?id=4";
  // The policy passes the kind on without reading it; having any value is what marks the URL as a
  // file.
  downloads.kinds[url] = "descargable";
  EXPECT_EQ(decide(main(url)), NavigationDecision::Cancel);
  // A duplicate is still cancelled, since letting it through would load the file's URL in the
  // view.
  EXPECT_EQ(decide(main(url)), NavigationDecision::Cancel);
  EXPECT_EQ(downloads.started.size(), 1u);
  EXPECT_TRUE(logged("⏭️ Descarga duplicada ignorada: " + url));
}

TEST_F(NavigationPolicyTest, GatewayGetsAreLoadedAgainWithThePlatformAsReferrer) {
  const std::string gateway = "https://pay.payphonetodoesposible.com/Anonymous?id=1";
  // Cancel stops the first load, while the policy has the controller start a second one that
  // carries the Referer.
  EXPECT_EQ(decide(main(gateway)), NavigationDecision::Cancel);
  ASSERT_EQ(view->calls, std::vector<std::string>{"load " + gateway});
  // Only the Referer is passed; the first request's User-Agent is not copied over.
  EXPECT_EQ(view->loadHeaders.at(0), (Headers{{"Referer", std::string(kBase) + "/"}}));

  // The re-issued load comes back with the referrer: the gateway is allowed.
  auto again = main(gateway);
  // Plays the view's part by sending the new headers back through the policy. The Referer contains
  // the bare platform domain, which is what ends the cycle; without that check the gateway would
  // be reloaded without end.
  again.headers = view->loadHeaders.at(0);
  EXPECT_EQ(decide(again), NavigationDecision::Allow);
  EXPECT_EQ(view->calls.size(), 1u);

  // A gateway named only in the query counts too.
  EXPECT_EQ(decide(main("https://app.orviaaula.com/volver?to=stripe.com")), NavigationDecision::Cancel);
  EXPECT_EQ(view->calls.size(), 2u);
}

TEST_F(NavigationPolicyTest, GatewayPostsAreNeverResentAsGets) {
  // A bank's 3-D Secure answer posted back to the gateway keeps its body.
  const auto post = main("https://checkout.stripe.com/3ds/return", "POST");
  // The method is tested before the Referer, so the POST skips the reload and is then allowed
  // because its host is under an allow-list entry.
  EXPECT_EQ(decide(post), NavigationDecision::Allow);
  EXPECT_TRUE(view->calls.empty());
  // A POST to a look-alike still leaves the app.
  EXPECT_EQ(decide(main("https://stripe.com.evil.example/collect", "POST")), NavigationDecision::Cancel);
  EXPECT_EQ(launcher.launched, std::vector<std::string>{"https://stripe.com.evil.example/collect"});
}

TEST_F(NavigationPolicyTest, ALookAlikeGatewayLeavesOnceTheReissueComesBack) {
  const std::string lookalike = "https://paypal.com.evil.example/login";
  // The payment pattern matches "paypal.com" anywhere in the URL, so the look-alike first gets the
  // same reload as a real gateway.
  EXPECT_EQ(decide(main(lookalike)), NavigationDecision::Cancel);
  auto reissued = main(lookalike);
  reissued.headers = view->loadHeaders.at(0);
  // With the Referer present the payment step is skipped, and the host check hands the URL to the
  // browser.
  EXPECT_EQ(decide(reissued), NavigationDecision::Cancel) << "the app's own load never reaches the look-alike";
  EXPECT_EQ(launcher.launched, std::vector<std::string>{lookalike});
}

TEST_F(NavigationPolicyTest, AFailedReissueIsLoggedAndStaysCancelled) {
  view->failNextOperation = true;
  // The exception is caught and the request stays cancelled, because going on would load the
  // gateway without its Referer.
  EXPECT_EQ(decide(main("https://paypal.com/x")), NavigationDecision::Cancel);
  EXPECT_TRUE(logged("❌ Error cargando pasarela con referer: view gone"));
  auto gone = main("https://paypal.com/y");
  // A null controller makes the policy throw inside the same try block, so it ends the same way as
  // a failed load.
  gone.controller = nullptr;
  EXPECT_EQ(decide(gone), NavigationDecision::Cancel);
}

TEST_F(NavigationPolicyTest, AtTheResponseWhatTheEngineCannotShowBecomesADownload) {
  auto r = main("https://app.orviaaula.com/archivos/acta.zip");
  // The engine cannot show a zip, as the last field says, so the default answer becomes Download
  // before any other step runs.
  r.response = ResponseInfo{200, "application/zip", std::nullopt, false};
  EXPECT_EQ(decide(r), NavigationDecision::Download);
  // The engine could show this PDF, but the disposition asks for a file; the capital "A" shows
  // that its case does not matter.
  r.response = ResponseInfo{200, "application/pdf", "Attachment; filename=a.pdf", true};
  EXPECT_EQ(decide(r), NavigationDecision::Download);
  r.response = ResponseInfo{200, "text/html", "inline", true};
  EXPECT_EQ(decide(r), NavigationDecision::Allow);
  r.url = "https://es.wikipedia.org/x.zip";
  r.response = ResponseInfo{200, "application/zip", std::nullopt, false};
  // The external-link step runs after the Download default is chosen and overrides it, so the
  // browser gets the URL.
  EXPECT_EQ(decide(r), NavigationDecision::Cancel) << "a foreign page still leaves the app";
}

TEST_F(NavigationPolicyTest, OnlyPlatformFramesStartFilesFromTheirAnswers) {
  struct Case {
    const char* url;
    ResponseInfo response;
    NavigationDecision expected;
  };
  // The fourth host begins with the platform's name but ends in a foreign domain, so it is refused
  // like the third. The last row is foreign too, yet allowed, because it is a page and there is no
  // file to refuse.
  const Case cases[] = {
      {"https://app.orviaaula.com/archivos/acta.zip",
       {200, "application/zip", std::nullopt, false},
       NavigationDecision::Download},
      {"https://colegio.orviaaula.com/x.pdf",
       {200, "application/pdf", "attachment", true},
       NavigationDecision::Download},
      {"https://ads.example/x.pdf",
       {200, "application/pdf", "attachment; filename=a.pdf", true},
       NavigationDecision::Cancel},
      {"https://app.orviaaula.com.ads.example/x.zip",
       {200, "application/zip", std::nullopt, false},
       NavigationDecision::Cancel},
      {"https://ads.example/banner.html", {200, "text/html", std::nullopt, true}, NavigationDecision::Allow},
  };
  for (const auto& c : cases) {
    auto r = main(c.url);
    r.frame = FrameKind::Sub;
    r.response = c.response;
    EXPECT_EQ(decide(r), c.expected) << c.url;
  }
  EXPECT_TRUE(logged("🚫 Archivo de un marco ajeno ignorado: https://ads.example/x.pdf"));
  // Web requests in sub-frames return before the external-link step, so not even a refused file
  // reaches the browser.
  EXPECT_TRUE(launcher.launched.empty());
}

TEST_F(NavigationPolicyTest, NewWindows) {
  downloads.generators = {"https://app.orviaaula.com/certificado"};
  downloads.kinds["https://app.orviaaula.com/certificado.php"] = "application/pdf";
  struct Case {
    const char* url;
    NewWindowHandling expected;
  };
  // The certificate appears twice on purpose: the first row starts the download and the second
  // meets the duplicate check. Both are Handled, so no tab opens for either.
  const Case cases[] = {
      {"", NewWindowHandling::NotHandled},
      {"about:blank", NewWindowHandling::NotHandled},
      {"about:srcdoc", NewWindowHandling::NotHandled},
      {"https://app.orviaaula.com/certificado.php", NewWindowHandling::Handled},
      {"https://app.orviaaula.com/certificado.php", NewWindowHandling::Handled},
      {"https://app.orviaaula.com/sistema/curso.php", NewWindowHandling::Handled},
      {"https://es.wikipedia.org/", NewWindowHandling::Handled},
  };
  for (const auto& c : cases) EXPECT_EQ(window(c.url), c.expected) << c.url;
  // The Wikipedia row is missing because a link taken by the system must not open a tab as well.
  EXPECT_EQ(newTabs, std::vector<std::string>{"https://app.orviaaula.com/sistema/curso.php"});
  EXPECT_EQ(downloads.started, std::vector<std::string>{"https://app.orviaaula.com/certificado.php application/pdf"});
  // The two spaces are right: an empty URL sits between them.
  EXPECT_TRUE(logged("🪟 Nueva ventana/pestaña detectada:  (isDesktop=true)"));
  EXPECT_TRUE(
      logged("📥 onCreateWindow -> descargando: https://app.orviaaula.com/certificado.php (Content-Type: "
             "application/pdf)"));
  EXPECT_TRUE(logged("⏭️ Descarga duplicada ignorada (onCreateWindow): https://app.orviaaula.com/certificado.php"));
  EXPECT_EQ(launcher.launched, std::vector<std::string>{"https://es.wikipedia.org/"});
}

TEST_F(NavigationPolicyTest, FramesNotProvedToBeThePageOpenDesktopAppsOnlyAfterAClickInThem) {
  struct Case {
    const char* url;
    FrameKind frame;
    bool userGesture;
    bool launched;
  };
  // Unknown frames are treated like sub-frames, since the test is whether the frame is Main. The
  // last row needs no gesture because it passes that check and reaches the external-link step at
  // the end.
  const Case cases[] = {
      {"tg://resolve?domain=spam", FrameKind::Sub, false, false},
      {"whatsapp://send?text=hola", FrameKind::Unknown, false, false},
      {"TEL:+593999", FrameKind::Unknown, false, false},
      {"mailto:a@b.c", FrameKind::Sub, true, true},
      {"sms:+593999", FrameKind::Unknown, true, true},
      {"mailto:page@b.c", FrameKind::Main, false, true},  // the page itself, known to the view
  };
  for (const auto& c : cases) {
    // Each row counts its own launches, so earlier ones must go.
    launcher.launched.clear();
    auto r = main(c.url);
    r.frame = c.frame;
    r.userGesture = c.userGesture;
    // The gesture decides only whether the app link is launched; the navigation is cancelled
    // either way.
    EXPECT_EQ(decide(r), NavigationDecision::Cancel) << c.url << ": an app link never loads in a view";
    EXPECT_EQ(launcher.launched.size(), c.launched ? 1u : 0u) << c.url;
  }
  EXPECT_TRUE(logged("🚫 Enlace externo de un marco sin gesto del usuario ignorado: tg://resolve?domain=spam"));
  // Web links in frames stay the frame's own business.
  auto ad = main("https://ads.example/click");
  ad.frame = FrameKind::Sub;
  ad.userGesture = true;
  // The gesture changes nothing for an https link, as only schemes that are not web ones enter the
  // gesture branch.
  EXPECT_EQ(decide(ad), NavigationDecision::Allow);
}

TEST_F(NavigationPolicyTest, NewWindowsOnlyForPagesATabMayShowAndFramesTheUserActedIn) {
  constexpr const char* kAd = "https://ads.example";
  struct Case {
    const char* url;
    const char* opener;
    bool userGesture;
    NewWindowHandling expected;
    // Handled covers both a refused window and an opened tab, so this field tells them apart.
    bool opensTab;
  };
  using N = NewWindowHandling;
  // The gesture check comes first, so a blank window from an ad is Handled without a click and
  // NotHandled with one. For blob: URLs both the opener and the origin inside must be the
  // platform's: "blob:null/0b1c" leaves "null/0b1c", which is no web URL. Openers of "null" or an
  // empty string count as foreign.
  const Case cases[] = {
      {"javascript:alert(document.cookie)", kBase, true, N::Handled, false},
      {"JavaScript:void(0)", kBase, true, N::Handled, false},
      {"file:///etc/passwd", kBase, true, N::Handled, false},
      {"data:text/html,<h1>ORVIA</h1>", kBase, false, N::Handled, true},
      {"data:text/html,<h1>ORVIA</h1>", kAd, true, N::Handled, false},
      {"blob:https://ads.example/0b1c", kBase, true, N::Handled, false},
      {"blob:https://app.orviaaula.com.evil.example/0b1c", kBase, true, N::Handled, false},
      {"blob:null/0b1c", kBase, true, N::Handled, false},
      {"blob:https://app.orviaaula.com/0b1c", kBase, false, N::Handled, true},
      {"blob:https://app.orviaaula.com/0b1c", kAd, true, N::Handled, false},
      // Blank windows: the platform's keep theirs; a frame's needs a click.
      {"", kBase, false, N::NotHandled, false},
      {"", kAd, false, N::Handled, false},
      {"", "null", false, N::Handled, false},
      {"", "", false, N::Handled, false},
      {"about:blank", kAd, true, N::NotHandled, false},
      {"https://app.orviaaula.com/sistema/", kAd, false, N::Handled, false},
      {"https://app.orviaaula.com/sistema/", kAd, true, N::Handled, true},
      {"https://app.orviaaula.com/sistema/", "https://colegio.orviaaula.com", false, N::Handled, true},
  };
  for (const auto& c : cases) {
    // Tabs are counted per row, so the list starts empty each time.
    newTabs.clear();
    EXPECT_EQ(window(c.url, c.opener, c.userGesture), c.expected) << c.url << " from " << c.opener;
    EXPECT_EQ(newTabs.size(), c.opensTab ? 1u : 0u) << c.url << " from " << c.opener;
  }
  // Script and file URLs are refused before the external-link step, so the system is never asked
  // about them.
  EXPECT_TRUE(launcher.launched.empty());
  // Comes from the rows with an empty URL, hence nothing after the colon and space.
  EXPECT_TRUE(logged("🚫 Ventana sin gesto del usuario de un marco ajeno rechazada: "));
}

TEST_F(NavigationPolicyTest, DownloadStartsAreDeduplicatedBeforeTheProbe) {
  const std::string url = "https://app.orviaaula.com/x.bin";
  policy._onDownloadStart(url);
  // Called before the loop has run, so the first probe has not started; the duplicate is found
  // because the check happens at once, outside the spawned task.
  policy._onDownloadStart(url);
  // The probe and the download run in a spawned task, so nothing is recorded until the loop runs.
  loop.runUntilIdle();
  EXPECT_EQ(downloads.probed, std::vector<std::string>{url});
  EXPECT_EQ(downloads.started, std::vector<std::string>{url + " none"}) << "fetched even when the probe has no kind";
  EXPECT_TRUE(logged("📥 onDownloadStart: " + url));
  EXPECT_TRUE(logged("⏭️ Descarga duplicada ignorada (ya en curso)"));
}

TEST_F(NavigationPolicyTest, ClassifiersAndPlatformHosts) {
  // The pattern ignores case and looks at the whole URL, query included.
  EXPECT_TRUE(policy._esUrlPago("https://x.test/?r=PAYPAL.com"));
  // The dot in an entry stands for a real dot, so "X" in its place does not match.
  EXPECT_FALSE(policy._esUrlPago("https://paypalXcom.test/"));
  EXPECT_TRUE(policy._esUrlLoginSocial("https://es-la.facebook.com/login"));
  // Only the accounts host counts as a login, not the bare domain.
  EXPECT_FALSE(policy._esUrlLoginSocial("https://google.com/"));
  EXPECT_TRUE(policy._esUrlLoginSocial("https://x.accounts.google.com/"));
  EXPECT_TRUE(policy.isPlatformHost("app.orviaaula.com"));
  EXPECT_TRUE(policy.isPlatformHost("colegio.orviaaula.com"));
  EXPECT_FALSE(policy.isPlatformHost("orviaaula.com.evil.example"));
  // The payment hosts are on the allow-list too, but only its first three entries are the
  // platform's.
  EXPECT_FALSE(policy.isPlatformHost("paypal.com"));
}

}  // namespace
}  // namespace orvia
