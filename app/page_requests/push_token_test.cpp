#include "app/page_requests/push_token.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

// Each build registers its tokens as its own system's app.
#if defined(_WIN32)
constexpr const char* kThisSystem = "plataforma=app_windows&so=Windows";
#else
constexpr const char* kThisSystem = "plataforma=app_linux&so=Linux";
#endif

using testing::FakeBrowserController;
using testing::FakeHttpClient;
using testing::FakePushMessaging;

// Lies under the origin of the default page, while make() passes a different base URL. A request
// built from the base URL would therefore not match this address.
constexpr const char* kRegistro = "https://app.orviaaula.com/sistema/md_notificaciones/registrar_token_web.php";

class PushTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
    view->current = "https://app.orviaaula.com/sistema/md_dashboard/dashboard.php";
    http.answers[kRegistro] = {200, {}, {"ok"}, std::nullopt};
  }
  // The sink writes into this fixture's log through a captured pointer, so it has to be removed
  // before the fixture is destroyed.
  void TearDown() override { setLogSink(nullptr); }

  PushToken make(PushMessaging* push = nullptr) {
    // The callbacks read the fixture's members at the moment of each call. A test can thus change
    // the token or the device id while a routine is waiting, and the routine sees the new value.
    return PushToken({[this] { return token; }, [this](std::string t) { token = std::move(t); },
                      [this] { return deviceId; }, push, &http, "https://base.orviaaula.com",
                      [](const std::string& host) { return host.ends_with("orviaaula.com"); }});
  }
  // Runs until nothing is left but timed waits; a test that expects a wait then advances the clock
  // itself. The PushToken has to outlive the spawned task, since the coroutine works on that
  // object.
  void start(PushToken& p) {
    scope.spawn(p.afterLoad(view), "afterLoad");
    executor.runUntilIdle();
  }
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    // The view keeps its calls in one list of texts, and a script's entry begins with "script ",
    // whose seven characters are cut off here.
    for (const auto& c : view->calls)
      if (c.starts_with("script ")) out.push_back(c.substr(7));
    return out;
  }

  // Declared before the scope, which is built on it, so that it is also destroyed after the scope.
  testing::ManualExecutor executor;
  TaskScope scope{executor};
  std::vector<std::string> log;
  std::shared_ptr<FakeBrowserController> view = std::make_shared<FakeBrowserController>();
  FakeHttpClient http;
  std::optional<std::string> token;
  std::optional<std::string> deviceId = "lq3v9x-7K2mPq8Rz";
};

TEST_F(PushTokenTest, OnTheDesktopTheRoutineWaitsTenSecondsThenOnlyTheFixRuns) {
  auto p = make();
  start(p);
  EXPECT_TRUE(logged("⚠️ Error obteniendo token fresco: no hay mensajería push en este sistema"));
  // 9,999 ms is one short of the limit, and the single millisecond that follows ends the wait.
  // Together they pin it at exactly ten seconds.
  executor.advance(Millis(9'999));
  EXPECT_TRUE(scripts().empty()) << "the fix waits for the token routine";
  // A device id that is present appears as "…" in this line and a missing one as null, so the log
  // tells the two apart without showing the value.
  EXPECT_FALSE(logged("⚠️ No se pudo inyectar token: _fcmToken=null, _deviceId=…"));
  executor.advance(Millis(1));
  EXPECT_TRUE(logged("⚠️ No se pudo inyectar token: _fcmToken=null, _deviceId=…"));
  EXPECT_EQ(scripts(), std::vector<std::string>{kFixIosTextInputScript});
  EXPECT_TRUE(http.requests.empty());

  // No device id, and a push service that fails too.
  deviceId.reset();
  // This fake has no token set and answers with an error. Its text differs from the one logged
  // without push messaging, so each run can be told apart in the shared log.
  FakePushMessaging push;
  auto q = make(&push);
  start(q);
  executor.advance(Millis(10'000));
  EXPECT_EQ(push.asked, 1);
  EXPECT_TRUE(logged("⚠️ Error obteniendo token fresco: no push service"));
  EXPECT_TRUE(logged("⚠️ No se pudo inyectar token: _fcmToken=null, _deviceId=null"));

  // A token without a device id is never written to the log.
  token = "tok-secreto";
  // The device id is still unset from the run before. A token alone does not end the wait, so the
  // full ten seconds pass again, and the log gives the token's length: "tok-secreto" has 11
  // characters.
  auto r = make();
  start(r);
  executor.advance(Millis(10'000));
  EXPECT_TRUE(logged("⚠️ No se pudo inyectar token: _fcmToken=(11 caracteres), _deviceId=null"));
  for (const auto& line : log) EXPECT_EQ(line.find("tok-secreto"), std::string::npos) << line;
}

TEST_F(PushTokenTest, ATokenThatArrivesDuringTheWaitIsUsedAtTheNextCheck) {
  auto p = make();
  start(p);
  // The token appears at 2,600 ms. At 2,600 + 399 = 2,999 ms nothing has noticed it, and the check
  // at 3,000 ms picks it up, so both scripts run then instead of at the ten second limit.
  executor.advance(Millis(2'600));
  token = "t-2600";
  executor.advance(Millis(399));
  EXPECT_TRUE(scripts().empty());
  executor.advance(Millis(1));
  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[0], tokenScript("t-2600", *deviceId, "https://app.orviaaula.com"));
  EXPECT_EQ(scripts()[1], kFixIosTextInputScript);
}

TEST_F(PushTokenTest, WithATokenThePageAndTheAppBothRegisterIt) {
  FakePushMessaging push;
  push.token = std::string("fcm:AP A/b+c=");
  view->current = "https://colegio.orviaaula.com:8443/sistema/inicio.php";
  http.answers["https://colegio.orviaaula.com:8443/sistema/md_notificaciones/registrar_token_web.php"] = {
      500, {}, {"error"}, std::nullopt};
  auto p = make(&push);
  start(p);
  EXPECT_EQ(token, "fcm:AP A/b+c=") << "the fresh token is kept";
  ASSERT_EQ(scripts().size(), 2u) << "no wait with a token";
  EXPECT_TRUE(logged("✅ Token inyectado correctamente"));
  ASSERT_EQ(http.requests.size(), 1u);
  const HttpRequest& post = http.requests[0];
  EXPECT_EQ(post.method, HttpRequest::Method::Post);
  EXPECT_EQ(post.url, "https://colegio.orviaaula.com:8443/sistema/md_notificaciones/registrar_token_web.php");
  EXPECT_EQ(post.redirects, HttpRequest::Redirects::Return) << "the token never follows a redirect";
  EXPECT_EQ(post.headers, (Headers{{"Content-Type", "application/x-www-form-urlencoded"}})) << "no cookies";
  EXPECT_EQ(post.body, std::string("token_push=fcm%3AAP+A%2Fb%2Bc%3D&device_id=lq3v9x-7K2mPq8Rz&") + kThisSystem +
                           "&navegador=VantixApp");
  EXPECT_TRUE(logged("✅ Token registrado via Kovel HTTP")) << "whatever the status";
}

TEST_F(PushTokenTest, FailuresAreLoggedAndEndTheirStep) {
  token = "t";
  // The page script fails: no registration by the app.
  view->scriptAnswers.insert_or_assign(tokenScript("t", *deviceId, "https://app.orviaaula.com"), Error{"SyntaxError"});
  auto p = make();
  start(p);
  EXPECT_TRUE(logged("⚠️ Error inyectando token: SyntaxError"));
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(scripts().size(), 2u) << "the fix still runs";

  // The registration fails; the fix fails.
  view->scriptAnswers.clear();
  // Answers are looked up by the exact script text. The token script has none after the clear and
  // succeeds, so this run gets as far as the app's own registration.
  view->scriptAnswers.insert_or_assign(kFixIosTextInputScript, Error{"TypeError: document.head is null"});
  // With no answer for an address the fake client fails with "connection refused", unlike an HTTP
  // error status, which still counts as registered.
  http.answers.clear();
  auto q = make();
  start(q);
  EXPECT_TRUE(logged("⚠️ Error registro token desde Kovel: connection refused"));
  EXPECT_TRUE(logged("⚠️ Error en fix iOS text input: TypeError: document.head is null"));

  // Another site's page gets nothing.
  log.clear();
  view->calls.clear();
  http.requests.clear();
  view->current = "https://pay.payphonetodoesposible.com/pagar";
  auto r = make();
  start(r);
  // The token and device id are both present, so the host alone decides, and without any wait. The
  // second script carries no token and runs on this page too.
  EXPECT_EQ(scripts(), std::vector<std::string>{kFixIosTextInputScript});
  EXPECT_TRUE(http.requests.empty());
  EXPECT_TRUE(logged("⚠️ Token no inyectado: la página no es de la plataforma (pay.payphonetodoesposible.com)"));
}

TEST(PushTokenText, ValuesEnterThePageScriptAsStringLiterals) {
  const std::string script =
      tokenScript("a'b\"c</script><script>x()</script>\\\n\xe2\x80\xa8ñ\xff", "d'1", "https://x\"y");
  EXPECT_NE(script.find(R"(var token = "a'b\"c</script><script>x()</script>\\\n\u2028\u00f1\ufffd";)"),
            std::string::npos)
      << script.substr(0, 200);
  EXPECT_NE(script.find(R"(var deviceId = "d'1";)"), std::string::npos);
  EXPECT_NE(script.find(R"(if (location.origin !== "https://x\"y") return;)"), std::string::npos);
}

TEST(PushTokenText, OnlyAPlatformPageOverASecureChannelMayHaveTheToken) {
  const auto platform = [](const std::string& host) { return host.ends_with("orviaaula.com"); };
  const struct {
    std::optional<std::string> page;
    const char* base;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://app.orviaaula.com/sistema/x.php?a=1", "https://base.test", "https://app.orviaaula.com"},
      {"https://APP.orviaaula.com:443/x", "https://base.test", "https://app.orviaaula.com"},
      {"https://app.orviaaula.com:08443/x", "https://base.test", "https://app.orviaaula.com:8443"},
      {"http://colegio.orviaaula.com:8080/x", "http://127.0.0.1:8123", "http://colegio.orviaaula.com:8080"},
      {"http://app.orviaaula.com:80/x", "http://127.0.0.1:8123", "http://app.orviaaula.com"},
      {"http://app.orviaaula.com/x", "https://base.test", std::nullopt},
      {"https://app.orviaaula.com:99999/x", "https://base.test", std::nullopt},
      {"https://pay.payphonetodoesposible.com/pagar", "https://base.test", std::nullopt},
      {"https://app.orviaaula.com.evil.example/", "https://base.test", std::nullopt},
      {"data:text/html,<form><input id=token_push></form>", "https://base.test", std::nullopt},
      {"about:blank", "https://base.test", std::nullopt},
      {"blob:https://app.orviaaula.com/0b9e-11", "https://base.test", std::nullopt},
      {"", "https://base.test", std::nullopt},
      {std::nullopt, "https://base.test", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenOrigin(c.page, c.base, platform), c.origin) << c.page.value_or("(none)");
}

TEST_F(PushTokenTest, ThePageIsCheckedOnceAndTheTokenGoesWhereItWasChecked) {
  token = "t";
  // The page leaves for another site while the token script runs.
  view->onScript = [this](const std::string&) { view->current = "https://evil.example/"; };
  auto p = make();
  start(p);
  ASSERT_FALSE(scripts().empty());
  EXPECT_TRUE(
      scripts()[0].starts_with("(function () {\n  if (location.origin !== \"https://app.orviaaula.com\") return;"))
      << "the script checks where it runs: " << scripts()[0].substr(0, 120);
  ASSERT_EQ(http.requests.size(), 1u);
  // The request still goes to the origin found before the script ran, not to the page now showing.
  EXPECT_EQ(http.requests[0].url, kRegistro);
}

TEST_F(PushTokenTest, PagesWithoutAHostOrInTheClearGetNothing) {
  token = "t";
  // A page without a host is named in the log by its scheme and a colon, so a data: page's content
  // stays out of it. The http page has a platform host and fails on its scheme, as make() passes
  // an https base URL.
  const std::pair<const char*, const char*> pages[] = {
      {"about:blank", "la página no es de la plataforma (about:)"},
      {"data:text/html,x", "la página no es de la plataforma (data:)"},
      {"http://app.orviaaula.com/sistema/inicio.php", "la página no usa https (app.orviaaula.com)"},
  };
  for (const auto& [page, where] : pages) {
    log.clear();
    view->calls.clear();
    view->current = page;
    auto p = make();
    start(p);
    EXPECT_EQ(scripts(), std::vector<std::string>{kFixIosTextInputScript}) << page;
    EXPECT_TRUE(http.requests.empty()) << page;
    EXPECT_TRUE(logged(std::string("⚠️ Token no inyectado: ") + where)) << page;
  }
}

}  // namespace
}  // namespace orvia
