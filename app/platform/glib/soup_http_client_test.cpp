#include "app/platform/glib/soup_http_client.h"

#include <gtest/gtest.h>

#include <list>

#include "app/platform/glib/glib_executor.h"
#include "tests/loopback/loopback_server.h"

namespace orvia {
namespace {

using testing::LoopbackServer;
using testing::runUntil;

class SoupHttpClientTest : public ::testing::Test {
 public:
  struct Outcome {
    bool done = false;
    std::optional<Result<HttpResponse>> result;
    std::string body;
    int chunks = 0;
    std::chrono::steady_clock::duration took{};
  };

  Outcome& send(HttpRequest request, std::function<bool(std::string_view)> stopAfter = nullptr) {
    auto* outcome = &outcomes_.emplace_back();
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
        }(client, std::move(request), *outcome, std::move(stopAfter)),
        "send");
    EXPECT_TRUE(runUntil([outcome] { return outcome->done; }));
    return *outcome;
  }

  LoopbackServer server;
  GlibExecutor executor;
  TaskScope scope{executor};
  SoupHttpClient client;

 private:
  std::list<Outcome> outcomes_;
};

TEST_F(SoupHttpClientTest, GetSendsHeadersAndStreamsTheBodyInChunks) {
  std::string big(3 * 1024 * 1024, '\0');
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
  EXPECT_EQ(o.result->value().contentLength(), std::nullopt);
  EXPECT_EQ(o.body.size(), 100000u);
}

TEST_F(SoupHttpClientTest, SinkCanStopTheTransfer) {
  server.routes["/big"] = {200, std::string(4 * 1024 * 1024, 'x'), {}};
  HttpRequest request;
  request.url = server.url("/big");
  auto& o = send(request, [](std::string_view) { return true; });
  ASSERT_TRUE(o.result->ok());
  EXPECT_EQ(o.chunks, 1);
}

TEST_F(SoupHttpClientTest, EachLimitEndsTheExchangeOnItsOwn) {
  server.routes["/slow-head"] = {200, "late", {}, true, 3000};
  server.routes["/slow-body"] = {200, std::string(4000, 'x'), {}, true, 0, 1000};
  struct Case {
    const char* path;
    std::optional<Millis> head, body, total;
    const char* reason;
  };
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
    EXPECT_LT(o.took, std::chrono::milliseconds(1500)) << c.reason;
  }
}

TEST_F(SoupHttpClientTest, RefusedConnectionAndBadUrlAreFailures) {
  HttpRequest refused;
  refused.url = "http://127.0.0.1:1/";
  EXPECT_FALSE(send(refused).result->ok());
  HttpRequest bad;
  bad.url = "not a url";
  EXPECT_FALSE(send(bad).result->ok());
}

TEST_F(SoupHttpClientTest, AbandonedExchangeIsCancelledQuietly) {
  server.routes["/slow"] = {200, std::string(4000, 'x'), {}, true, 0, 200};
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
    runUntil([this] { return !server.paths.empty(); });
  }
  runUntil([] { return false; }, std::chrono::milliseconds(1200));
  EXPECT_FALSE(touched);
}

}  // namespace
}  // namespace orvia
