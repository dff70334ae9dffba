// What the platform's pages ask of the app, in real WebKitGTK views through
// the whole screen state, against the demo platform. The demo server is the
// views' proxy for every host, so a foreign site, a look-alike host and a
// platform sub-host can each be served in a frame; the app's own requests
// reach it the same way.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/platform/url.h"
#include "app/platform/glib/soup_http_client.h"
#include "app/platform/method_channel.h"
#include "app/platform/method_codec.h"
#include "app/platform/testing/fakes.h"
#include "app/shell/screen_state.h"
#include "tests/webkit/webkit_test_support.h"

namespace orvia {
namespace {

using Json = nlohmann::json;
using namespace webkit_tests;

constexpr const char* kBridgePage = "http://app.orviaaula.com/sistema/md_puente/puente.php";
// It holds both kinds of quote and a closing script tag, so the device id needs the same care as
// the token wherever it is written into a script. The token test compares it in the page's field
// and in both registrations.
constexpr const char* kDeviceId = "dev-'\"</script>-7";
// A push token as hostile as a value can be: quotes, a closing script tag,
// a backslash before a quote (which escaping quotes alone turns into a way
// out of the string), a backslash and a line separator.
const std::string kToken =
    "t'o\"k</script><script>window.pwned=1</script>\\'; window.pwned=2; //\\\xe2\x80\xa8"
    "fin";

// The app's own HTTP requests, sent to the demo platform with the host they
// name, as the views' proxy does for theirs.
class ProxiedHttpClient final : public HttpClient {
 public:
  explicit ProxiedHttpClient(int port) : port_(port) {}
  Task<Result<HttpResponse>> send(HttpRequest request, ChunkSink onChunk) override {
    // Only an http URL that names a host is sent elsewhere; anything else goes to the inner client
    // as it came.
    if (auto parts = parseUrlLenient(request.url); parts && parts->scheme == "http" && !parts->host.empty()) {
      request.headers["Host"] = *parts->authority;
      parts->authority = "127.0.0.1:" + std::to_string(port_);
      request.url = urlText(*parts);
    }
    co_return co_await inner_.send(std::move(request), std::move(onChunk));
  }

 private:
  int port_;
  SoupHttpClient inner_;
};

// The native side of the tracking channel, present or not.
class TestNative final : public BinaryMessenger {
 public:
  explicit TestNative(Executor& executor) : executor_(executor) {}
  void send(const std::string&, std::string message, Reply reply) override {
    // The answer is posted, not given inside send, so the caller gets it on a later turn of the
    // executor. Message and reply are copied into the task because send has returned by then, and
    // this object must outlive the tasks it posted.
    executor_.post([this, message, reply] {
      // Read when the task runs, not when the message is sent. An empty reply stands for a channel
      // nobody handles, and such a call is left out of calls.
      if (!present) return reply(std::nullopt);
      const auto call = decodeMethodCall(message).value();
      calls.push_back(call);
      // Only gpsActivo has a real answer, given as JSON text; other methods get the text "null".
      reply(encodeSuccessEnvelope(call.method == "gpsActivo" ? R"({"activo":true,"id_ruta":12})" : "null").value());
    });
  }
  bool present = true;
  std::vector<MethodCall> calls;

 private:
  Executor& executor_;
};

class BridgeInWebKitTest : public ScreenTest {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the six X's, so the pattern has to be a writable
    // array and not a literal.
    char pattern[] = "/tmp/orvia-bridge-XXXXXX";
    folder = mkdtemp(pattern);
    for (const char* sub : {"profile", "temp", "chosen"}) std::filesystem::create_directory(folder / sub);
    folders.temp = folder / "temp";
    profile = std::make_unique<webkit::WebKitProfile>(executor, (folder / "profile").string());
    useProxy(demo.url());
    // The stored address, the device id and the push token are set before the screen opens, so
    // that the first load already finds them.
    prefs.values["ultima_url"] = kBridgePage;
    prefs.values["device_id"] = kDeviceId;
    push.token = kToken;

    PlatformServices services;
    services.http = &http;
    services.folders = &folders;
    services.fileDialogs = &dialogs;
    services.snacks = &snacks;
    services.share = &share;
    services.printer = &printer;
    services.nativeChannel = &channel;
    services.push = &push;
    Deployment d = productionDeployment();
    // Plain http, because ProxiedHttpClient redirects no other scheme; with an https base the
    // app's own requests would go past the demo platform.
    d.baseUrl = "http://app.orviaaula.com";
    openScreen(
        services, d, [&] { return first().title == "Pedidos a la app"; }, "the bridge page never loaded");
  }

  // The id is pasted between single quotes, so it must not contain one. The closing 'ok' gives the
  // script a plain text result. This returns once the click is dispatched, not when the app has
  // acted on it, which is why the tests wait afterwards.
  void click(const std::string& id) { script("document.getElementById('" + id + "').click(); 'ok'"); }
  // The answer the page got, as the page shows it.
  std::string pageAnswer() { return script("document.getElementById('respuesta').textContent"); }
  // The page's answer to "activo", as JSON.
  std::string activo() {
    // callHandler gives a promise, so the script leaves its result in window.activo and the test
    // polls for it. The variable is cleared first, or a second call would pick up the answer of
    // the first. A null answer is stored as the text "null", which differs from "undefined" and so
    // ends the wait.
    script(
        "window.activo = undefined; window.orvia.callHandler('RIDIROZI', 'activo')"
        ".then((r) => { window.activo = JSON.stringify(r); }); 'ok'");
    std::string answer;
    EXPECT_TRUE(runUntil([&] { return (answer = script("String(window.activo)")) != "undefined"; }));
    return answer;
  }
  // What the demo platform recorded of the app's file and token requests.
  Json recorded() { return Json::parse(demo.get("/__demo/puente")); }
  // Compares the whole recorded path, query included: "/archivos/123" does not match
  // "/archivos/123?marco=subhost". Each call asks the demo server again, so the result is a fresh
  // copy of the record so far.
  std::vector<Json> recordedPath(const std::string& path) {
    std::vector<Json> out;
    for (const auto& r : recorded())
      if (r["path"] == path) out.push_back(r);
    return out;
  }
  std::vector<std::string> snackTexts() const {
    std::vector<std::string> out;
    for (const auto& s : snacks.shown) out.push_back(s.text);
    return out;
  }

  // Members are built in the order they are declared: demo comes before http, which asks it for
  // its port, and native before channel, which is built on it.
  DemoPlatform demo;
  ProxiedHttpClient http{demo.port()};
  testing::FakeFolders folders;
  testing::FakeFileDialogs dialogs;
  testing::FakeSnackBar snacks;
  testing::FakeShareSheet share;
  testing::FakeFilePrinter printer;
  testing::FakePushMessaging push;
  TestNative native{executor};
  StandardMethodChannel channel{native, "app.orviaaula.apps/nativo"};
};

TEST_F(BridgeInWebKitTest, ARelativeFileIsFetchedWithThePagesCookiesAndPrinted) {
  click("imprimir-relativo");
  // Printing happens some time after the click, so the test waits on the count. The printer's list
  // is not cleared in this test, which is why the later waits are for 2 and 3.
  ASSERT_TRUE(runUntil([&] { return printer.printed.size() == 1; }));
  // In a folder of its own inside the private one, under its own name.
  EXPECT_EQ(printer.printed[0].file.filename(), "123.pdf");
  // Two steps up from the file: the first parent is the file's own folder, the second has to be
  // the private temp folder.
  EXPECT_EQ(printer.printed[0].file.parent_path().parent_path(), folders.temp);
  EXPECT_EQ(printer.printed[0].title, "123.pdf");
  EXPECT_EQ(printer.printed[0].kind, PrintableKind::Pdf);
  EXPECT_EQ(pageAnswer(), "ORVIAImprimir -> null");
  const auto fetched = recordedPath("/archivos/123");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0]["host"], "app.orviaaula.com") << "the active page's host";
  EXPECT_EQ(fetched[0]["session"], true) << "with the session cookie the page received (HttpOnly)";
  EXPECT_EQ(fetched[0]["user_agent"], "ORVIA-Vantix");

  click("imprimir-foto");
  ASSERT_TRUE(runUntil([&] { return printer.printed.size() == 2; }));
  EXPECT_EQ(printer.printed[1].kind, PrintableKind::Image);
  click("imprimir-generador");
  ASSERT_TRUE(runUntil([&] { return printer.printed.size() == 3; }));
  EXPECT_EQ(printer.printed[2].title, "generar.php") << "a generator's own name is kept";
  click("compartir-sin-esquema");
  ASSERT_TRUE(runUntil([&] { return share.shared.size() == 1; }));
  EXPECT_EQ(share.shared[0].subject, "123.pdf");
  // The first five bytes show that the document itself was shared, not just its name or an error
  // page.
  EXPECT_EQ(share.shared[0].bytes.substr(0, 5), "%PDF-");
  EXPECT_TRUE(snacks.shown.empty()) << ::testing::PrintToString(snackTexts());
}

TEST_F(BridgeInWebKitTest, EachFailureOfTheTableShowsItsMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"imprimir-prohibido", "No se pudo obtener el archivo (403)"},
      {"descargar-data", "URL de archivo inválida"},
      {"descargar-blob", "URL de archivo inválida"},
  };
  for (const auto& [button, message] : cases) {
    // Cleared before every click; otherwise the previous message would end the wait at once and be
    // compared with this case's text.
    snacks.shown.clear();
    click(button);
    ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); })) << button;
    EXPECT_EQ(snacks.shown[0].text, message) << button;
    EXPECT_EQ(snacks.shown[0].color, SnackColor::Red);
  }
  snacks.shown.clear();
  for (const char* button : {"descargar-vacio", "descargar-nada"}) click(button);
  // Nothing happening cannot be waited for, so the loop runs for half a second and the lists are
  // checked after it.
  spin(500);
  EXPECT_TRUE(snacks.shown.empty()) << "a blank URL does nothing";
  EXPECT_TRUE(dialogs.calls.empty());

  // The text after the colon in the message is the reason given by the share sheet or the printer,
  // here set on the fakes.
  share.failure = "no hay aplicaciones";
  click("compartir-relativo");
  ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); }));
  EXPECT_EQ(snacks.shown[0].text, "No se pudo compartir: no hay aplicaciones");
  snacks.shown.clear();
  printer.failure = "sin impresoras";
  click("imprimir-relativo");
  ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); }));
  EXPECT_EQ(snacks.shown[0].text, "No se pudo imprimir: sin impresoras");
}

TEST_F(BridgeInWebKitTest, SavingProposesTheNameTheRulesGive) {
  const std::pair<const char*, const char*> cases[] = {
      {"descargar-nombre", "Boletín 3.pdf"},
      {"descargar-barra", "a_b.docx"},
      {"descargar-espacios", "123.pdf"},
  };
  for (const auto& [button, name] : cases) {
    // The dialog answers with the expected name whatever was proposed. The file's existence
    // therefore proves only that the chosen path was written; the naming rule is proved by
    // suggestedName below.
    dialogs.answer = std::optional(folder / "chosen" / name);
    // The dialog's calls pile up over the cases, so each case checks that exactly one was added.
    const auto before = dialogs.calls.size();
    snacks.shown.clear();
    click(button);
    ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); })) << button;
    ASSERT_EQ(dialogs.calls.size(), before + 1) << button;
    EXPECT_EQ(dialogs.calls.back().title, "Guardar como");
    EXPECT_EQ(dialogs.calls.back().suggestedName, name);
    EXPECT_EQ(snacks.shown[0].text, std::string("Guardado: ") + name);
    EXPECT_TRUE(std::filesystem::exists(folder / "chosen" / name));
  }
  EXPECT_TRUE(std::filesystem::is_empty(folders.temp)) << "saving leaves no working copy";
}

TEST_F(BridgeInWebKitTest, ForeignFramesAreIgnoredWhileAPlatformSubHostFrameActs) {
  // Every frame calls at once: a print and a tracking start.
  script(std::string("location.href = '") + kBridgePage + "?marcos=1'; 'ok'");
  // Waits for the permitted frame's print and tracking start. The 1500 ms after it give the other
  // frames time to act, so that the counts of one below mean they were refused and not merely
  // slower.
  ASSERT_TRUE(runUntil([&] { return printer.printed.size() == 1 && !native.calls.empty(); }));
  spin(1500);
  EXPECT_EQ(printer.printed.size(), 1u);
  // The query names the calling frame, so the demo server's record tells whose request was carried
  // out.
  const auto fetched = recordedPath("/archivos/123?marco=subhost");
  ASSERT_EQ(fetched.size(), 1u) << "the sub-host frame's relative file comes from the active page's host";
  EXPECT_EQ(fetched[0]["host"], "app.orviaaula.com");
  for (const char* who : {"ajeno", "parecido"})
    EXPECT_TRUE(recordedPath(std::string("/archivos/123?marco=") + who).empty()) << who;
  ASSERT_EQ(native.calls.size(), 1u);
  EXPECT_EQ(Json::parse(native.calls[0].argumentsJson),
            Json::parse(R"({"id_ruta":99,"url":"http://app.orviaaula.com/sistema/gps/marco-subhost.php"})"))
      << "resolved against the page of the view, not the frame's";
  // The second origin begins with the platform's full host name but belongs to another domain, so
  // comparing only the start of the host would let it in.
  for (const char* origin : {"http://anuncios.example", "http://app.orviaaula.com.evil.example"}) {
    EXPECT_TRUE(logged(std::string("⛔ ORVIAImprimir ignorado: lo llamó un marco de otro origen (") + origin + ")"))
        << origin;
    EXPECT_TRUE(logged(std::string("⛔ RIDIROZI ignorado: lo llamó un marco de otro origen (") + origin + ")"))
        << origin;
  }
  // The log may name the handler and the origin, but not what the refused frame passed.
  for (const auto& line : log) EXPECT_EQ(line.find("marco-ajeno"), std::string::npos) << "no arguments: " << line;
}

TEST_F(BridgeInWebKitTest, TrackingStartsInEveryCasingAndNullWithoutANativeSide) {
  // The four clicks are made without waiting in between, and the checks below go by position, so
  // they also rely on the calls arriving in click order.
  for (const char* button : {"gps-mayusculas", "gps-espacios", "gps-capital", "gps-dos"}) click(button);
  ASSERT_TRUE(runUntil([&] { return native.calls.size() == 4; }));
  std::vector<Json> sent;
  for (const auto& c : native.calls) {
    EXPECT_EQ(c.method, "gpsIniciar");
    sent.push_back(Json::parse(c.argumentsJson));
  }
  EXPECT_EQ(sent[0],
            Json::parse(R"({"id_ruta":12,"url":"http://app.orviaaula.com/sistema/md_puente/seguimiento.php?ruta=12"})"))
      << "a relative tracking URL resolves against the tab's page";
  EXPECT_EQ(sent[1], Json::parse(R"({"id_ruta":12,"url":"http://app.orviaaula.com/sistema/gps/ruta.php"})"));
  EXPECT_EQ(sent[2], Json::parse(R"({"id_ruta":0,"url":"https://gps.example/r"})")) << "route id 0 for a non-number";
  EXPECT_EQ(sent[3], Json::parse(R"({"id_ruta":7,"url":""})"));

  // Unchanged as a value; the order of an object's keys is the engine's.
  EXPECT_EQ(Json::parse(activo()), Json::parse(R"({"activo":true,"id_ruta":12})"))
      << "the native answer reaches the page unchanged";

  // From here the messenger replies with nothing, which the channel reports as a missing plugin.
  // The bridge logs that, and the page gets null instead of an error.
  native.present = false;
  click("gps-parar");
  ASSERT_TRUE(runUntil([&] {
    return logged(
        "RIDIROZI: MissingPluginException(No implementation found for method gpsParar on channel "
        "app.orviaaula.apps/nativo)");
  }));
  EXPECT_EQ(activo(), "null");
}

TEST_F(BridgeInWebKitTest, ATokenWithQuotesAndAClosingScriptTagStaysAValue) {
  const std::string& token = kToken;
  const std::string registration = "/sistema/md_notificaciones/registrar_token_web.php";
  const std::string login = "http://app.orviaaula.com/sistema/md_puente/login.php";
  script("location.href = '/sistema/md_puente/login.php'; 'ok'");
  ASSERT_TRUE(runUntil([&] { return first().title == "Ingreso"; }));
  // The page's own registration comes from the sign-in page; the app's
  // (one per finished load) carry no page.
  std::vector<Json> fromPage;
  std::vector<Json> fromApp;
  // Both lists are emptied on every poll because recordedPath returns the full record each time;
  // without that the same requests would be added again and the counts would overshoot.
  ASSERT_TRUE(runUntil([&] {
    fromPage.clear();
    fromApp.clear();
    for (const auto& r : recordedPath(registration)) {
      // The referer separates the two senders: the sign-in page's address for the page, empty for
      // the app. Two are expected from the app, one for the bridge page opened in SetUp and one
      // for the sign-in page.
      if (r["referer"] == login)
        fromPage.push_back(r);
      else if (r["referer"] == "")
        fromApp.push_back(r);
    }
    return fromPage.size() == 1 && fromApp.size() == 2;
  }));
  EXPECT_TRUE(logged("✅ Token inyectado correctamente"));
  EXPECT_EQ(script("document.getElementById('token_push').value"), token);
  EXPECT_EQ(script("document.querySelector('input[name=fcm_token]').value"), token);
  EXPECT_EQ(script("document.getElementById('device_id').value"), kDeviceId);
  EXPECT_EQ(script("document.getElementById('token_push').dataset.llenado"), "si") << "an input event was sent";
  // The token's script parts set window.pwned to 1 or 2, so it stays undefined only if none of
  // them ran.
  EXPECT_EQ(script("String(window.pwned)"), "undefined");

  const Json& page = fromPage[0];  // with the view's mobile user agent
  const Json& app = fromApp[1];
  // The whole object is compared, so a missing or additional field fails as well as a changed
  // token.
  EXPECT_EQ(page["fields"], (Json{{"token_push", token},
                                  {"device_id", kDeviceId},
                                  {"plataforma", "app_android"},
                                  {"so", "Android"},
                                  {"navegador", "WebView"}}));
  EXPECT_EQ(page["session"], true);
  EXPECT_EQ(app["fields"], (Json{{"token_push", token},
                                 {"device_id", kDeviceId},
                                 {"plataforma", "app_linux"},
                                 {"so", "Linux"},
                                 {"navegador", "VantixApp"}}));
  EXPECT_EQ(app["host"], "app.orviaaula.com");
  EXPECT_EQ(app["session"], false) << "the app's registration carries no cookies";
  EXPECT_EQ(app["content_type"], "application/x-www-form-urlencoded");

  // The style fix, once per page however often it runs.
  ASSERT_TRUE(runUntil([&] { return script("String(window.__iosTextInputFix)") == "true"; }));
  bool again = false;
  // The coroutine gets what it needs as parameters and captures nothing: parameters live in its
  // own frame, while captures would go with the temporary lambda. The flag is passed by reference,
  // so the test waits for it before going on.
  state->run(
      [](PushToken& p, std::shared_ptr<BrowserViewController> c, bool& d) -> Task<void> {
        co_await p._fixIosTextInput(c);
        d = true;
      }(state->pushToken(), first().controller, again),
      "fix");
  ASSERT_TRUE(runUntil([&] { return again; }));
  // Counts the style elements that mention the fix's selector. The fix has run at least twice by
  // now, so a count of 1 shows that repeating it adds nothing.
  EXPECT_EQ(script("String([...document.head.querySelectorAll('style')].filter(s => "
                   "s.textContent.includes('.swal2-container')).length)"),
            "1");
}

}  // namespace
}  // namespace orvia
