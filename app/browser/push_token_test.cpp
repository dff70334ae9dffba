/*
 * Runs the token routine that follows a page load against a fake page, HTTP client and push
 * service, with a clock that moves when a test advances it. With a token and a device id, a script
 * puts both into the page and the app then posts them itself; if either is lacking, the routine
 * first waits up to ten seconds. The text input fix runs after that, whether or not the token got
 * through. The fixture's log, scripts and requests show which steps ran, and the last two tests
 * check the script text and the origin on their own.
 */
#include "app/browser/push_token.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

using testing::FakeBrowserController;
using testing::FakeHttpClient;
using testing::FakePushMessaging;

constexpr const char* kRegistro = "https://app.orviaaula.com/sistema/md_notificaciones/registrar_token_web.php";

class PushTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink holds this fixture's address, so TearDown must take it out before the fixture is
    // gone.
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
    view->current = "https://app.orviaaula.com/sistema/md_dashboard/dashboard.php";
    http.answers[kRegistro] = {200, {}, {"ok"}, std::nullopt};
  }
  void TearDown() override { setLogSink(nullptr); }

  // The callbacks read the fixture's fields at the moment of the call, so a test can change the
  // token or the device id while a routine waits. With no argument there is no push service, as on
  // the desktop.
  PushToken make(PushMessaging* push = nullptr) {
    return PushToken({[this] { return token; }, [this](std::string t) { token = std::move(t); },
                      [this] { return deviceId; }, push, &http, "https://base.orviaaula.com",
                      [](const std::string& host) { return host.ends_with("orviaaula.com"); }});
  }
  // Returns once the routine has finished or is sleeping; a wait goes on only when the test
  // advances the executor.
  void start(PushToken& p) {
    scope.spawn(p.afterLoad(view), "afterLoad");
    executor.runUntilIdle();
  }
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (const auto& c : view->calls)
      if (c.starts_with("script ")) out.push_back(c.substr(7));
    return out;
  }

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
  // 9,999 ms here and 1 more below: the wait ends at 10,000 ms exactly.
  executor.advance(Millis(9'999));
  EXPECT_TRUE(scripts().empty()) << "the fix waits for the token routine";
  EXPECT_FALSE(logged("⚠️ No se pudo inyectar token: _fcmToken=null, _deviceId=…"));
  executor.advance(Millis(1));
  EXPECT_TRUE(logged("⚠️ No se pudo inyectar token: _fcmToken=null, _deviceId=…"));
  EXPECT_EQ(scripts(), std::vector<std::string>{kFixIosTextInputScript});
  EXPECT_TRUE(http.requests.empty());

  // No device id, and a push service that fails too.
  deviceId.reset();
  // This fake has no token set, so asking it for a fresh one fails and the routine falls back to
  // the same wait.
  FakePushMessaging push;
  auto q = make(&push);
  start(q);
  executor.advance(Millis(10'000));
  EXPECT_EQ(push.asked, 1);
  EXPECT_TRUE(logged("⚠️ Error obteniendo token fresco: no push service"));
  EXPECT_TRUE(logged("⚠️ No se pudo inyectar token: _fcmToken=null, _deviceId=null"));

  // A token without a device id is never written to the log.
  token = "tok-secreto";
  auto r = make();
  start(r);
  executor.advance(Millis(10'000));
  // The log gives the token's length, 11 for this one, in place of its text.
  EXPECT_TRUE(logged("⚠️ No se pudo inyectar token: _fcmToken=(11 caracteres), _deviceId=null"));
  for (const auto& line : log) EXPECT_EQ(line.find("tok-secreto"), std::string::npos) << line;
}

TEST_F(PushTokenTest, ATokenThatArrivesDuringTheWaitIsUsedAtTheNextCheck) {
  auto p = make();
  start(p);
  // The token appears at 2,600 ms, is still unused at 2,999 and is picked up at 3,000: the wait
  // looks at set moments, not when the value changes.
  executor.advance(Millis(2'600));
  token = "t-2600";
  executor.advance(Millis(399));
  EXPECT_TRUE(scripts().empty());
  executor.advance(Millis(1));
  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[0], tokenScript("t-2600", *deviceId));
  EXPECT_EQ(scripts()[1], kFixIosTextInputScript);
}

TEST_F(PushTokenTest, WithATokenThePageAndTheAppBothRegisterIt) {
  FakePushMessaging push;
  push.token = std::string("fcm:AP A/b+c=");
  view->current = "http://colegio.orviaaula.com:8080/sistema/inicio.php";
  http.answers["http://colegio.orviaaula.com:8080/sistema/md_notificaciones/registrar_token_web.php"] = {
      500, {}, {"error"}, std::nullopt};
  auto p = make(&push);
  start(p);
  EXPECT_EQ(token, "fcm:AP A/b+c=") << "the fresh token is kept";
  ASSERT_EQ(scripts().size(), 2u) << "no wait with a token";
  EXPECT_TRUE(logged("✅ Token inyectado correctamente"));
  ASSERT_EQ(http.requests.size(), 1u);
  const HttpRequest& post = http.requests[0];
  EXPECT_EQ(post.method, HttpRequest::Method::Post);
  EXPECT_EQ(post.url, "http://colegio.orviaaula.com:8080/sistema/md_notificaciones/registrar_token_web.php");
  EXPECT_EQ(post.headers, (Headers{{"Content-Type", "application/x-www-form-urlencoded"}})) << "no cookies";
  // In form encoding a space becomes a plus sign, so the token's own plus has to travel as %2B or
  // it would be read back as a space.
  EXPECT_EQ(post.body,
            "token_push=fcm%3AAP+A%2Fb%2Bc%3D&device_id=lq3v9x-7K2mPq8Rz&plataforma=app_linux&so=Linux&navegador="
            "VantixApp");
  EXPECT_TRUE(logged("✅ Token registrado via Kovel HTTP")) << "whatever the status";
}

TEST_F(PushTokenTest, FailuresAreLoggedAndEndTheirStep) {
  token = "t";
  // The page script fails: no registration by the app.
  view->scriptAnswers.insert_or_assign(tokenScript("t", *deviceId), Error{"SyntaxError"});
  auto p = make();
  start(p);
  EXPECT_TRUE(logged("⚠️ Error inyectando token: SyntaxError"));
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(scripts().size(), 2u) << "the fix still runs";

  // The registration fails; the fix fails.
  view->scriptAnswers.clear();
  view->scriptAnswers.insert_or_assign(kFixIosTextInputScript, Error{"TypeError: document.head is null"});
  // An address without an answer makes the fake client fail to connect, unlike the 500 reply in
  // the test above, which still counts as registered.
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
  EXPECT_EQ(scripts(), std::vector<std::string>{kFixIosTextInputScript});
  EXPECT_TRUE(http.requests.empty());
  EXPECT_TRUE(logged("⚠️ Token no inyectado: la página no es de la plataforma (pay.payphonetodoesposible.com)"));
}

TEST(PushTokenText, ValuesEnterThePageScriptAsStringLiterals) {
  const std::string script = tokenScript("a'b\"c</script><script>x()</script>\\\n\xe2\x80\xa8ñ\xff", "d'1");
  EXPECT_NE(script.find(R"(var token = "a'b\"c</script><script>x()</script>\\\n\u2028\u00f1\ufffd";)"),
            std::string::npos)
      << script.substr(0, 200);
  EXPECT_NE(script.find(R"(var deviceId = "d'1";)"), std::string::npos);
}

TEST(PushTokenText, RegistrationOrigins) {
  // The default ports, 443 for https and 80 for http, are dropped while 8080 stays; the host is
  // lower-cased, and path and query go. An empty or missing page address falls back to the base.
  const std::pair<std::optional<std::string>, const char*> origins[] = {
      {"https://app.orviaaula.com/sistema/x.php?a=1", "https://app.orviaaula.com"},
      {"http://colegio.orviaaula.com:8080/x", "http://colegio.orviaaula.com:8080"},
      {"https://app.orviaaula.com:443/x", "https://app.orviaaula.com"},
      {"http://APP.orviaaula.com:80", "http://app.orviaaula.com"},
      {"", "https://base.test"},
      {std::nullopt, "https://base.test"},
  };
  for (const auto& [page, origin] : origins) EXPECT_EQ(registrationOrigin(page, "https://base.test"), origin);
}

}  // namespace
}  // namespace orvia
