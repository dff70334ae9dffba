/*
 * Exercises the HTTP client against real servers on loopback, driving the GLib loop from the test
 * body. The fixture's send starts a coroutine in the scope, runs the loop until it reports done
 * and returns what was collected: the result, the body, the number of chunks and the time taken.
 * Tests set up routes first, then send, then look at both the outcome and what the server
 * recorded. Failures are recognised by their message text, so rewording one in the client breaks
 * these tests.
 */
#include "app/platform/glib/soup_http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>

#include "app/platform/glib/glib_executor.h"
#include "app/platform/testing/loopback_server.h"

namespace orvia {
namespace {

using testing::LoopbackServer;
using testing::runUntil;

class SoupHttpClientTest : public ::testing::Test {
 public:
  // What one send produced. The sink fills body and chunks as data arrives; result and took are
  // set after the await, and done last, since it is what ends the wait.
  struct Outcome {
    bool done = false;
    std::optional<Result<HttpResponse>> result;
    std::string body;
    int chunks = 0;
    std::chrono::steady_clock::duration took{};
  };

  // stopAfter returns true to stop the transfer, the opposite of the client's sink, where true
  // asks for more.
  Outcome& send(HttpRequest request, std::function<bool(std::string_view)> stopAfter = nullptr) {
    return sendWith(client, std::move(request), std::move(stopAfter));
  }
  Outcome& sendWith(SoupHttpClient& through, HttpRequest request,
                    std::function<bool(std::string_view)> stopAfter = nullptr) {
    auto* outcome = &outcomes_.emplace_back();
    // The lambda captures nothing and takes all it needs as parameters. Those live in the
    // coroutine frame, whereas captures would die with the temporary closure at the first
    // suspension.
    scope.spawn(
        [](SoupHttpClient& c, HttpRequest r, Outcome& o, std::function<bool(std::string_view)> stop) -> Task<void> {
          const auto t0 = std::chrono::steady_clock::now();
          auto res = co_await c.send(std::move(r), [&o, stop](const HttpResponse&, std::string_view chunk) {
            o.body.append(chunk);
            ++o.chunks;
            return !stop || !stop(chunk);
          });
          o.took = std::chrono::steady_clock::now() - t0;
          o.result.emplace(std::move(res));
          o.done = true;
        }(through, std::move(request), *outcome, std::move(stopAfter)),
        "send");
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(runUntil([outcome] { return outcome->done; }));
    return *outcome;
  }

  LoopbackServer server;
  GlibExecutor executor;
  TaskScope scope{executor};
  SoupHttpClient client;

 private:
  // A list, so that references already handed out stay valid when a later send in the same test
  // adds another outcome.
  std::list<Outcome> outcomes_;
};

TEST_F(SoupHttpClientTest, GetSendsHeadersAndStreamsTheBodyInChunks) {
  std::string big(3 * 1024 * 1024, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values, zero included, so a body treated as
  // text somewhere would not compare equal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  server.routes["/big"] = {200, big, {{"X-Custom-Name", "v"}, {"Content-Type", "application/octet-stream"}}};
  HttpRequest request;
  request.url = server.url("/big");
  request.headers = {{"User-Agent", "ORVIA-Vantix"}, {"Cookie", "a=1; b=2"}};
  auto& o = send(request);
  ASSERT_TRUE(o.result->ok()) << o.result->error();
  const HttpResponse& r = o.result->value();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("x-custom-name"), "v");
  EXPECT_EQ(r.contentLength(), static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(o.body, big);
  // 3 MiB read through a 256 KiB buffer takes at least 12 reads, well above the bound of 4.
  EXPECT_GT(o.chunks, 4) << "the body arrives piece by piece";
  EXPECT_EQ(server.requestHeaders.back()["user-agent"], "ORVIA-Vantix");
  EXPECT_EQ(server.requestHeaders.back()["cookie"], "a=1; b=2");
  EXPECT_EQ(server.requestHeaders.back().count("accept-encoding"), 0u) << "byte counts are the server's own";
}

TEST_F(SoupHttpClientTest, HeadAndNonOkStatusesAreAnswersNotFailures) {
  server.routes["/doc.pdf"] = {200, "%PDF-1.7", {{"Content-Type", "application/pdf"}}};
  HttpRequest head;
  head.method = HttpRequest::Method::Head;
  head.url = server.url("/doc.pdf");
  auto& h = send(head);
  ASSERT_TRUE(h.result->ok());
  EXPECT_EQ(h.result->value().header("content-type"), "application/pdf");
  EXPECT_EQ(h.body, "");

  // No route was set for this path. The 404 still counts as ok, because only a failed exchange
  // gives an error.
  HttpRequest missing;
  missing.url = server.url("/missing");
  auto& m = send(missing);
  ASSERT_TRUE(m.result->ok());
  EXPECT_EQ(m.result->value().status, 404);
}

TEST_F(SoupHttpClientTest, BodyWithoutLengthEndsWithTheConnection) {
  server.routes["/eof"] = {200, std::string(100000, 'x'), {}, false, 0, 10};
  HttpRequest request;
  request.url = server.url("/eof");
  auto& o = send(request);
  ASSERT_TRUE(o.result->ok());
  // Without a length to compare against, the end of the stream is the sole sign that the body is
  // complete.
  EXPECT_EQ(o.result->value().contentLength(), std::nullopt);
  EXPECT_EQ(o.body.size(), 100000u);
}

TEST_F(SoupHttpClientTest, SinkCanStopTheTransfer) {
  server.routes["/big"] = {200, std::string(4 * 1024 * 1024, 'x'), {}};
  HttpRequest request;
  request.url = server.url("/big");
  // Stops at the first chunk, so the count stays at 1 although 4 MiB were on offer, and the result
  // is still ok.
  auto& o = send(request, [](std::string_view) { return true; });
  ASSERT_TRUE(o.result->ok());
  EXPECT_EQ(o.chunks, 1);
}

TEST_F(SoupHttpClientTest, EachLimitEndsTheExchangeOnItsOwn) {
  server.routes["/slow-head"] = {200, "late", {}, true, 3000};
  server.routes["/slow-body"] = {200, std::string(4000, 'x'), {}, true, 0, 1000};
  struct Case {
    // An empty limit is not armed at all, so each case shows which timer ended the exchange.
    const char* path;
    std::optional<Millis> head, body, total;
    const char* reason;
  };
  // The third case sets two limits: the headers arrive within 2000 ms, which stops the head timer,
  // and the body limit of 300 ms then has to be the one reported. The fourth uses the same route
  // with just a total limit, so the reason changes with the limit and not with the route.
  const Case cases[] = {
      {"/slow-head", Millis(200), std::nullopt, std::nullopt, "cabecera"},
      {"/slow-head", std::nullopt, std::nullopt, Millis(200), "intercambio"},
      {"/slow-body", Millis(2000), Millis(300), std::nullopt, "cuerpo"},
      {"/slow-body", std::nullopt, std::nullopt, Millis(300), "intercambio"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = server.url(c.path);
    request.headTimeout = c.head;
    request.bodyTimeout = c.body;
    request.totalTimeout = c.total;
    auto& o = send(request);
    ASSERT_FALSE(o.result->ok()) << c.path << " " << c.reason;
    EXPECT_NE(o.result->error().find(c.reason), std::string::npos) << o.result->error();
    // The limits are 200 or 300 ms, so 1500 leaves room for a slow machine while still proving
    // that the client did not wait for the server to finish.
    EXPECT_LT(o.took, std::chrono::milliseconds(1500)) << c.reason;
  }
}

TEST_F(SoupHttpClientTest, IdleLimitEndsAStalledTransferButNotASlowSteadyOne) {
  server.routes["/stalled-head"] = {200, "late", {}, true, 3000};
  server.routes["/stalled-body"] = {200, std::string(4000, 'x'), {}, true, 0, 3000};
  server.routes["/steady"] = {200, std::string(4000, 'x'), {}, true, 250, 250};
  // The idle limit has to work in both phases: it is armed before the request goes out and again
  // when the headers arrive.
  for (const char* path : {"/stalled-head", "/stalled-body"}) {
    HttpRequest request;
    request.url = server.url(path);
    request.idleTimeout = Millis(400);
    auto& o = send(request);
    ASSERT_FALSE(o.result->ok()) << path;
    EXPECT_EQ(o.result->error(), "tiempo de espera agotado (sin datos)") << path;
    EXPECT_LT(o.took, std::chrono::milliseconds(2000)) << path;
  }
  HttpRequest steady;
  steady.url = server.url("/steady");
  // No single pause reaches 700 ms but the whole transfer lasts longer, so this passes only if
  // arriving data restarts the timer.
  steady.idleTimeout = Millis(700);
  auto& o = send(steady);
  ASSERT_TRUE(o.result->ok()) << o.result->error();
  EXPECT_EQ(o.body.size(), 4000u);
  EXPECT_GT(o.took, std::chrono::milliseconds(700)) << "longer in all than the idle limit";
}

// The cases that speak TLS: a suite of their own, so the build can tell
// them apart (GnuTLS is loaded as a module, see the test list).
class SoupHttpsClientTest : public SoupHttpClientTest {};

// An https server the client trusts, redirecting to the plain one.
TEST_F(SoupHttpsClientTest, NeverToHttpRefusesARedirectFromHttpsToHttp) {
  const std::string tls = std::string(ORVIA_TEST_FIXTURES) + "/tls/";
  // The same certificate file serves as the server's identity and as the client's list of
  // authorities, which makes this server trusted without touching the system's store.
  LoopbackServer secure(tls + "loopback-cert.pem", tls + "loopback-key.pem");
  SoupHttpClient trusting(tls + "loopback-cert.pem");
  server.routes["/doc"] = {200, "plain", {}};
  secure.routes["/doc"] = {200, "secured", {}};
  // Locations are absolute because the hops cross between two servers, so both must exist before
  // the routes are written.
  secure.routes["/down"] = {302, "", {{"Location", server.url("/doc")}}};
  secure.routes["/along"] = {302, "", {{"Location", secure.url("/doc")}}};
  server.routes["/up"] = {302, "", {{"Location", secure.url("/down")}}};
  server.routes["/to-plain"] = {302, "", {{"Location", server.url("/doc")}}};
  struct Case {
    std::string url;
    HttpRequest::Redirects redirects;
    const char* outcome;  // the body, or the failure
  };
  // The second case starts on http, goes up to https and is then sent down again: the refusal
  // depends on any https hop so far, not on the first URL. The fourth never touches https, so it
  // may stay on http. The last repeats the first with Follow and gets through.
  const Case cases[] = {
      {secure.url("/down"), HttpRequest::Redirects::NeverToHttp, "redirección de https a http rechazada"},
      {server.url("/up"), HttpRequest::Redirects::NeverToHttp, "redirección de https a http rechazada"},
      {secure.url("/along"), HttpRequest::Redirects::NeverToHttp, "secured"},
      {server.url("/to-plain"), HttpRequest::Redirects::NeverToHttp, "plain"},
      {secure.url("/down"), HttpRequest::Redirects::Follow, "plain"},
  };
  for (const auto& c : cases) {
    // The plain server is shared by the cases, and some of them do fetch /doc from it; clearing
    // keeps their requests out of the count below.
    server.paths.clear();
    HttpRequest request;
    request.url = c.url;
    request.redirects = c.redirects;
    auto& o = sendWith(trusting, request);
    const std::string outcome = o.result->ok() ? o.body : o.result->error();
    EXPECT_EQ(outcome, c.outcome) << c.url;
    if (!o.result->ok()) {
      // An error alone would not be enough: the refusal must come before the redirected request
      // leaves.
      EXPECT_EQ(std::count(server.paths.begin(), server.paths.end(), "/doc"), 0) << "nothing sent in the clear";
    }
  }
}

TEST_F(SoupHttpClientTest, WithReturnARedirectIsTheAnswer) {
  server.routes["/moved"] = {302, "movido", {{"Location", server.url("/doc")}}};
  server.routes["/doc"] = {200, "doc", {}};
  HttpRequest request;
  request.url = server.url("/moved");
  request.redirects = HttpRequest::Redirects::Return;
  auto& o = send(request);
  ASSERT_TRUE(o.result->ok()) << o.result->error();
  EXPECT_EQ(o.result->value().status, 302);
  EXPECT_EQ(o.result->value().header("location"), server.url("/doc"));
  // The single path proves that the redirect target was not fetched.
  EXPECT_EQ(server.paths, std::vector<std::string>{"/moved"});
}

TEST_F(SoupHttpsClientTest, AnUntrustedCertificateIsAFailure) {
  const std::string tls = std::string(ORVIA_TEST_FIXTURES) + "/tls/";
  LoopbackServer secure(tls + "loopback-cert.pem", tls + "loopback-key.pem");
  secure.routes["/doc"] = {200, "secured", {}};
  HttpRequest request;
  request.url = secure.url("/doc");
  // The fixture's default client is used here, which was given no authorities file, so the
  // handshake has to fail.
  EXPECT_FALSE(send(request).result->ok()) << "the system's authorities do not know the test certificate";
}

TEST_F(SoupHttpClientTest, RefusedConnectionAndBadUrlAreFailures) {
  HttpRequest refused;
  // Nothing is expected to listen on port 1, so the connection is refused. This failure comes back
  // through the callback, while the malformed URL below is rejected before any session exists.
  refused.url = "http://127.0.0.1:1/";
  EXPECT_FALSE(send(refused).result->ok());
  HttpRequest bad;
  bad.url = "not a url";
  EXPECT_FALSE(send(bad).result->ok());
}

TEST_F(SoupHttpClientTest, AbandonedExchangeIsCancelledQuietly) {
  server.routes["/slow"] = {200, std::string(4000, 'x'), {}, true, 0, 200};
  // Declared outside the block because the coroutine and its sink refer to it, and it is read
  // after their scope has gone.
  bool touched = false;
  {
    TaskScope shortLived(executor);
    HttpRequest request;
    request.url = server.url("/slow");
    shortLived.spawn(
        [](SoupHttpClient& c, HttpRequest r, bool& t) -> Task<void> {
          (void)co_await c.send(std::move(r), [&t](const HttpResponse&, std::string_view) {
            t = true;
            return true;
          });
          t = true;
        }(client, request, touched),
        "abandoned");
    // Waits until the server has seen the request, so that leaving the block abandons an exchange
    // under way and not one yet to start.
    runUntil([this] { return !server.paths.empty(); });
  }
  // The condition never holds, so the loop runs for the full 1200 ms. That gives late callbacks
  // the chance to reach the sink or resume the coroutine, either of which would set touched.
  runUntil([] { return false; }, std::chrono::milliseconds(1200));
  EXPECT_FALSE(touched);
}

}  // namespace
}  // namespace orvia
