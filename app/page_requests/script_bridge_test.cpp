/*
 * Checks ScriptBridge by calling its registered handlers as a page would, with JSON arguments and
 * a caller origin. A fake view stores the handlers, the fixture's call() runs one to its end on a
 * manual executor, and the results show up in the returned JSON, the recorded file actions, the
 * channel's calls and the log. The table tests reuse one fixture for many rows, so they clear
 * these records before each row that counts them.
 */
#include "app/page_requests/script_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

using testing::FakeBrowserController;
using testing::FakeMethodChannel;

constexpr const char* kPlatform = "https://app.orviaaula.com";
// Names gpsParar, the method behind both the "stop" command and stopTracking, so the two can share
// this text and differ in their log prefix.
constexpr const char* kMissing =
    "MissingPluginException(No implementation found for method gpsParar on channel app.orviaaula.apps/nativo)";

struct Started {
  PageFileAction action;
  std::string url;
  std::optional<std::string> name;
  // Lets a whole vector of recorded actions be compared at once, which checks their number as well
  // as their fields.
  bool operator==(const Started&) const = default;
};

class ScriptBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([this](std::string_view l) { log.emplace_back(l); });
  }
  // The sink writes into this fixture's log, so it must not stay behind after the test.
  void TearDown() override { setLogSink(nullptr); }

  ScriptBridge bridge(MethodChannel* channel, std::string baseUrl = "https://app.orviaaula.com") {
    // A host matches when it equals the platform's or ends with a dot and that name. Because of
    // the dot, "escuela.app.orviaaula.com" matches and "evilapp.orviaaula.com" does not.
    return ScriptBridge(
        {[](const std::string& host) { return host == "app.orviaaula.com" || host.ends_with(".app.orviaaula.com"); },
         channel,
         [this](PageFileAction a, std::string url, std::optional<std::string> name, const void*) {
           started.push_back({a, std::move(url), std::move(name)});
         },
         std::move(baseUrl)});
  }

  // Calls a registered handler of the view as a page of `origin` would.
  std::string call(FakeBrowserController& view, const std::string& handler, std::vector<std::string> args,
                   const std::string& origin = kPlatform) {
    // No handler answers with this text, so seeing it means that the handler did not finish.
    std::string answer = "(none)";
    // The lambda captures nothing and takes all it needs as parameters. Parameters live in the
    // coroutine's frame, while captures would live in the lambda object, a temporary that is gone
    // once this statement ends. The handler and the answer are passed by reference and have to
    // stay valid until runUntilIdle returns.
    scope.spawn(
        [](ScriptHandler& h, ScriptCall c, std::string& out) -> Task<void> {
          out = co_await h(std::move(c));
        }(view.handlers.at(handler), ScriptCall{std::move(args), origin}, answer),
        handler);
    executor.runUntilIdle();
    return answer;
  }
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  testing::ManualExecutor executor;
  TaskScope scope{executor};
  std::vector<std::string> log;
  std::vector<Started> started;
};

TEST_F(ScriptBridgeTest, TheFourHandlersAreRegisteredInOrder) {
  FakeBrowserController view;
  auto b = bridge(nullptr);
  b.registerHandlers(view);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"handler ORVIACompartir", "handler ORVIADescargar",
                                                  "handler ORVIAImprimir", "handler RIDIROZI"}));
}

TEST_F(ScriptBridgeTest, FileHandlersTrimTheirArgumentsAndStartWithoutWaiting) {
  FakeBrowserController view;
  auto b = bridge(nullptr);
  b.registerHandlers(view);
  using A = PageFileAction;
  struct Case {
    const char* handler;
    // Each entry is JSON text, as a page's arguments arrive: R"("7")" would be a string, while "7"
    // is a number. Both read as the text 7.
    std::vector<std::string> args;
    std::optional<Started> expected;
  };
  // A blank or null address starts nothing, even with a name beside it. A blank or null name
  // counts as none, a number is taken as its digits, and arguments past the second are ignored.
  // Addresses are trimmed but not resolved here, so "/archivos/1" stays relative.
  const Case cases[] = {
      {"ORVIADescargar", {}, std::nullopt},
      {"ORVIADescargar", {R"("")"}, std::nullopt},
      {"ORVIADescargar", {R"("  \t ")", R"("nombre.pdf")"}, std::nullopt},
      {"ORVIADescargar", {"null"}, std::nullopt},
      {"ORVIADescargar",
       {R"(" https://app.orviaaula.com/a.pdf ")"},
       Started{A::Descargar, "https://app.orviaaula.com/a.pdf", std::nullopt}},
      {"ORVIADescargar", {R"("/archivos/1")", R"("   ")"}, Started{A::Descargar, "/archivos/1", std::nullopt}},
      {"ORVIADescargar", {R"("/archivos/1")", "null"}, Started{A::Descargar, "/archivos/1", std::nullopt}},
      {"ORVIAImprimir", {R"("/archivos/123")", R"(" Boletín 3 ")"}, Started{A::Imprimir, "/archivos/123", "Boletín 3"}},
      {"ORVIACompartir", {R"("//otro.orviaaula.com/x")", "7"}, Started{A::Compartir, "//otro.orviaaula.com/x", "7"}},
      {"ORVIACompartir", {"123", R"("a/b.docx")", R"("de más")"}, Started{A::Compartir, "123", "a/b.docx"}},
  };
  for (const auto& c : cases) {
    started.clear();
    EXPECT_EQ(call(view, c.handler, c.args), "null") << c.handler;
    if (c.expected) {
      EXPECT_EQ(started, std::vector<Started>{*c.expected}) << c.handler << " " << ::testing::PrintToString(c.args);
    } else {
      EXPECT_TRUE(started.empty()) << ::testing::PrintToString(c.args);
    }
  }
}

TEST_F(ScriptBridgeTest, OnlyFramesOfThePlatformsHostsAreHeard) {
  FakeMethodChannel channel;
  // The rows vary scheme, host and port against the base URL. An http frame is heard when the base
  // URL is http too, while https is accepted under either. The port plays no part: with an https
  // base, http is refused with and without 8080. The mixed-case origin passes although the host
  // check compares lower-case names, so parsing has to lower the case.
  const struct {
    const char* base;
    const char* origin;
    bool heard;
  } origins[] = {
      {"https://app.orviaaula.com", "https://app.orviaaula.com", true},
      {"https://app.orviaaula.com", "HTTPS://Escuela.App.OrviaAula.com", true},
      {"https://app.orviaaula.com", "http://app.orviaaula.com", false},
      {"https://app.orviaaula.com", "http://app.orviaaula.com:8080", false},
      {"http://app.orviaaula.com:8080", "http://app.orviaaula.com:8080", true},
      {"http://app.orviaaula.com:8080", "https://app.orviaaula.com", true},
      {"https://app.orviaaula.com", "https://app.orviaaula.com.evil.example", false},
      {"https://app.orviaaula.com", "https://evilapp.orviaaula.com", false},
      {"https://app.orviaaula.com", "https://pay.payphonetodoesposible.com", false},
      {"https://app.orviaaula.com", "https://ads.example", false},
      {"https://app.orviaaula.com", "null", false},
      {"https://app.orviaaula.com", "", false},
      {"https://app.orviaaula.com", "file://", false},
      {"https://app.orviaaula.com", "ftp://app.orviaaula.com", false},
  };
  for (const auto& [base, origin, heard] : origins) {
    // A new view for each row, because the handlers stored in it point to that row's bridge.
    FakeBrowserController view;
    auto b = bridge(&channel, base);
    b.registerHandlers(view);
    started.clear();
    channel.calls.clear();
    log.clear();
    EXPECT_EQ(call(view, "ORVIAImprimir", {R"("/archivos/secreto-42.pdf")"}, origin), "null");
    EXPECT_EQ(call(view, "RIDIROZI", {R"("start")", "9", R"("https://app.orviaaula.com/r")"}, origin), "null");
    // Of the two calls, the print request leads to one file action and the tracking request to one
    // channel call. A refused origin must leave both at zero.
    EXPECT_EQ(started.size(), heard ? 1u : 0u) << origin;
    EXPECT_EQ(channel.calls.size(), heard ? 1u : 0u) << origin;
    if (!heard) {
      // One refusal line for each of the two handlers and nothing else. The print address contains
      // "secreto", so a line that repeated an argument would be caught below.
      EXPECT_EQ(log.size(), 2u) << origin;
      for (const auto& line : log) {
        EXPECT_TRUE(line.starts_with("⛔ ")) << line;
        EXPECT_EQ(line.find("secreto"), std::string::npos) << "arguments are never logged: " << line;
      }
    }
  }
}

TEST_F(ScriptBridgeTest, TrackingCommandsGoToTheNativeChannel) {
  FakeMethodChannel channel;
  channel.answers.insert_or_assign("gpsActivo", std::string(R"({"activo":true,"id_ruta":12})"));
  FakeBrowserController view;
  // Relative addresses resolve against this page: "seguimiento.php?id=3" replaces "mapa.php?x=1"
  // and keeps the folder, "/gps/posicion" keeps just the origin, and "//gps.orviaaula.com/p" takes
  // the scheme alone.
  view.current = "https://app.orviaaula.com/sistema/rutas/mapa.php?x=1";
  auto b = bridge(&channel);
  b.registerHandlers(view);
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> sent;  // gpsIniciar's arguments
  };
  // The id may be a JSON number or a string of digits. "ruta-7" and 1.5 are not whole numbers and
  // are sent as 0, while -4 passes unchanged. A missing address is sent as empty, not as the
  // page's own. An unknown command, or none at all, never reaches the channel.
  const Case cases[] = {
      {{R"("START")", R"("12")", R"("https://gps.example/ruta")"},
       R"({"id_ruta":12,"url":"https://gps.example/ruta"})"},
      {{R"(" start ")", "12", R"("seguimiento.php?id=3")"},
       R"({"id_ruta":12,"url":"https://app.orviaaula.com/sistema/rutas/seguimiento.php?id=3"})"},
      {{R"("Start")", R"("ruta-7")", R"("/gps/posicion")"},
       R"({"id_ruta":0,"url":"https://app.orviaaula.com/gps/posicion"})"},
      {{R"("start")", R"("-4")"}, R"({"id_ruta":-4,"url":""})"},
      {{R"("start")", "1.5", R"("//gps.orviaaula.com/p")"}, R"({"id_ruta":0,"url":"https://gps.orviaaula.com/p"})"},
      {{R"("start")"}, R"({"id_ruta":0,"url":""})"},
      {{R"("arrancar")", "1", R"("/x")"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    channel.calls.clear();
    // "start" answers null whether or not the channel was called, so the page cannot tell from it
    // if the command was known. The recorded calls make that difference.
    EXPECT_EQ(call(view, "RIDIROZI", c.args), "null");
    if (c.sent) {
      ASSERT_EQ(channel.calls.size(), 1u) << ::testing::PrintToString(c.args);
      EXPECT_EQ(channel.calls[0].method, "gpsIniciar");
      EXPECT_EQ(channel.calls[0].argumentsJson, *c.sent);
    } else {
      EXPECT_TRUE(channel.calls.empty()) << ::testing::PrintToString(c.args);
    }
  }
  EXPECT_TRUE(logged("RIDIROZI -> start idRuta=12 url=https://app.orviaaula.com/sistema/rutas/seguimiento.php?id=3"));

  channel.calls.clear();
  EXPECT_EQ(call(view, "RIDIROZI", {R"("stop")"}), "null");
  EXPECT_TRUE(logged("RIDIROZI -> stop"));
  // The upper-case command also shows that case is ignored for commands other than "start".
  EXPECT_EQ(call(view, "RIDIROZI", {R"("ACTIVO")"}), R"({"activo":true,"id_ruta":12})")
      << "the native answer reaches the page unchanged";
  ASSERT_EQ(channel.calls.size(), 2u);
  EXPECT_EQ(channel.calls[0].method, "gpsParar");
  EXPECT_EQ(channel.calls[1].method, "gpsActivo");

  // A page that is not a web page: the tracking URL stays as the page gave it.
  view.current.reset();
  channel.calls.clear();
  // With no current page there is nothing to resolve against, and the call still goes out instead
  // of being dropped.
  call(view, "RIDIROZI", {R"("start")", "3", R"("seguimiento.php")"});
  EXPECT_EQ(channel.calls.at(0).argumentsJson, R"({"id_ruta":3,"url":"seguimiento.php"})");
}

TEST_F(ScriptBridgeTest, WithoutANativeSideEveryCallFailsQuietly) {
  FakeBrowserController view;
  auto b = bridge(nullptr);
  b.registerHandlers(view);
  EXPECT_EQ(call(view, "RIDIROZI", {R"("stop")"}), "null");
  EXPECT_TRUE(logged(std::string("RIDIROZI: ") + kMissing));
  EXPECT_EQ(call(view, "RIDIROZI", {R"("activo")"}), "null") << "the page gets null, not an error";
  EXPECT_TRUE(
      logged("RIDIROZI: MissingPluginException(No implementation found for method gpsActivo on channel "
             "app.orviaaula.apps/nativo)"));

  FakeMethodChannel failing;
  // Here a channel exists and reports the failure itself, which ends the same way for the page:
  // null, with the channel's text in the log.
  failing.answers.insert_or_assign("gpsIniciar", Error{"PlatformException(GPS_OFF, apagado, null, null)"});
  auto withChannel = bridge(&failing);
  FakeBrowserController other;
  withChannel.registerHandlers(other);
  // The address begins with "http", so it is sent without asking the view for its page.
  EXPECT_EQ(call(other, "RIDIROZI", {R"("start")", "1", R"("https://x.example")"}), "null");
  EXPECT_TRUE(logged("RIDIROZI: PlatformException(GPS_OFF, apagado, null, null)"));

  // stopTracking goes to the channel without a handler or an origin check, since the app calls it
  // and not a page. Its failure is logged and goes no further.
  scope.spawn(stopTracking(nullptr), "stop");
  executor.runUntilIdle();
  EXPECT_TRUE(logged(std::string("RIDIROZI stop: ") + kMissing));
}

}  // namespace
}  // namespace orvia
