/*
 * Drives sendFollowingRedirects against a scripted HTTP client and a cookie jar, with no network.
 * Each test fills `http.answers`, keyed by URL, runs one request to its end through send() or
 * get(), then checks the outcome and what `http.requests` recorded. That record builds up within a
 * test, so tests with several runs clear it between them. The cases cover cookies per hop,
 * resolving locations, refused redirects, the redirect limit, answers that are not followed, and
 * what happens to method, body and headers.
 */
#include "app/downloads/redirects.h"

#include <gtest/gtest.h>

#include "app/downloads/app_request.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

using testing::FakeCookieStore;
using testing::FakeHttpClient;
using testing::ManualExecutor;

// The HTML body is there to be noticed: if a redirect's own body leaked through, it would show up
// in Outcome::body.
FakeHttpClient::Scripted movedTo(std::string location, int status = 302) {
  return {status, {{"location", std::move(location)}}, {"<html>movido</html>"}, std::nullopt};
}

class RedirectsTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The flag marks a Secure cookie: https hops to p.test get both cookies, http hops only
    // "tema".
    cookies.jar = {{"p.test", {"ORVIASESSID", "sesion-p"}, true}, {"p.test", {"tema", "claro"}, false}};
  }

  struct Outcome {
    // Empty until the coroutine has finished, which lets send() tell a request that hangs from one
    // that fails.
    std::optional<Result<HttpResponse>> result;
    std::string body;
  };
  Outcome send(HttpRequest request) {
    Outcome out;
    // The lambda captures nothing and takes what it needs as parameters: those live in the
    // coroutine's frame, while captures would live in the lambda object, which is gone after this
    // statement.
    scope.spawn(
        [](RedirectsTest& t, HttpRequest r, Outcome& o) -> Task<void> {
          o.result.emplace(co_await sendFollowingRedirects(
              t.http, std::move(r),
              [&o](const HttpResponse&, std::string_view chunk) {
                o.body.append(chunk);
                return true;
              },
              [&t](std::string url) {
                return cookieHeader(
                    &t.cookies, []() -> Result<bool> { return true; }, std::move(url));
              }));
        }(*this, std::move(request), out),
        "send");
    // Everything runs here, before `out` is returned, so the coroutine's reference to it is still
    // good while the body is collected.
    executor.runUntilIdle();
    EXPECT_TRUE(out.result.has_value());
    return out;
  }
  Outcome get(std::string url, HttpRequest::Redirects redirects = HttpRequest::Redirects::Follow) {
    HttpRequest request = appRequest(HttpRequest::Method::Get, std::move(url));
    request.redirects = redirects;
    return send(std::move(request));
  }
  std::vector<std::string> urlsSent() const {
    std::vector<std::string> out;
    for (const auto& r : http.requests) out.push_back(r.url);
    return out;
  }
  // None means the header was absent, which is not the same as an empty one; an index past the
  // last request throws.
  std::optional<std::string> cookieSent(std::size_t i) const {
    auto it = http.requests.at(i).headers.find("Cookie");
    if (it == http.requests.at(i).headers.end()) return std::nullopt;
    return it->second;
  }

  // Declared in this order so that `scope`, and any coroutine still suspended in it, is destroyed
  // before the client, the cookies and the executor it uses.
  ManualExecutor executor;
  FakeHttpClient http;
  FakeCookieStore cookies;
  TaskScope scope{executor};
};

// The chain leaves p.test, comes back over plain http, then takes a relative location, so the
// cookie set changes from both to none to one.
TEST_F(RedirectsTest, EachHopCarriesOnlyTheCookiesOfItsOwnUrl) {
  http.answers["https://p.test/reportes/boletin.php"] = movedTo("https://cdn.otro.test/b/boletin.pdf");
  http.answers["https://cdn.otro.test/b/boletin.pdf"] = movedTo("http://p.test/boletin.pdf", 307);
  http.answers["http://p.test/boletin.pdf"] = movedTo("/final.pdf", 301);
  // Sent in two chunks, so the body check also proves that they arrive in order.
  http.answers["http://p.test/final.pdf"] = {200, {{"content-type", "application/pdf"}}, {"%PDF", "-1.7"}, {}};

  const auto out = get("https://p.test/reportes/boletin.php");

  ASSERT_TRUE(out.result->ok()) << out.result->error();
  EXPECT_EQ(out.result->value().status, 200);
  EXPECT_EQ(out.body, "%PDF-1.7") << "no redirect's own body reaches the file";
  EXPECT_EQ(urlsSent(),
            (std::vector<std::string>{"https://p.test/reportes/boletin.php", "https://cdn.otro.test/b/boletin.pdf",
                                      "http://p.test/boletin.pdf", "http://p.test/final.pdf"}));
  EXPECT_EQ(cookies.asked, urlsSent()) << "the store is asked again for every hop";
  EXPECT_EQ(cookieSent(0), "ORVIASESSID=sesion-p; tema=claro");
  EXPECT_EQ(cookieSent(1), std::nullopt) << "another host gets none of p.test's cookies";
  EXPECT_EQ(cookieSent(2), "tema=claro") << "the Secure cookie never over http";
  EXPECT_EQ(cookieSent(3), "tema=claro");
  for (const auto& r : http.requests) {
    EXPECT_EQ(r.redirects, HttpRequest::Redirects::Return) << "the client must not follow on its own";
    EXPECT_EQ(r.headers.at("User-Agent"), "ORVIA-Vantix");
  }
}

TEST_F(RedirectsTest, LocationsResolveAgainstTheUrlOfTheirHop) {
  struct Case {
    const char* location;
    const char* reached;
  };
  const Case cases[] = {
      {"siguiente.pdf", "https://p.test/dir/siguiente.pdf"},
      {"../arriba.pdf", "https://p.test/arriba.pdf"},
      {"/raiz.pdf?v=2", "https://p.test/raiz.pdf?v=2"},
      {"?v=3", "https://p.test/dir/a.php?v=3"},
      {"//otro.test/x.pdf", "https://otro.test/x.pdf"},
      {"HTTPS://p.test/mayus.pdf#marca", "https://p.test/mayus.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    http.requests.clear();
    http.answers.clear();
    http.answers["https://p.test/dir/a.php?v=1"] = movedTo(c.location);
    http.answers[c.reached] = {200, {}, {"ok"}, {}};
    const auto out = get("https://p.test/dir/a.php?v=1");
    ASSERT_TRUE(out.result->ok()) << out.result->error();
    EXPECT_EQ(out.body, "ok");
    EXPECT_EQ(urlsSent().back(), c.reached);
  }
}

TEST_F(RedirectsTest, RedirectsThatEndTheExchange) {
  struct Case {
    const char* name;
    FakeHttpClient::Scripted answer;
    HttpRequest::Redirects redirects;
    const char* failure;
  };
  // The first two parse but have a scheme other than http or https; the third fails the strict
  // parse on its raw space. The last would be followed under Redirects::Follow, so only its
  // NeverToHttp setting makes it fail.
  const Case cases[] = {
      {"to a file", movedTo("file:///etc/passwd"), HttpRequest::Redirects::Follow,
       "redirección no permitida: file:///etc/passwd"},
      {"to a script", movedTo("javascript:alert(1)"), HttpRequest::Redirects::Follow,
       "redirección no permitida: javascript:alert(1)"},
      {"malformed", movedTo("https://p.test/a b"), HttpRequest::Redirects::Follow,
       "redirección no válida: https://p.test/a b"},
      {"https to http refused", movedTo("http://p.test/plano.pdf"), HttpRequest::Redirects::NeverToHttp,
       "redirección de https a http rechazada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.requests.clear();
    http.answers["https://p.test/a.php"] = c.answer;
    // The http target does have an answer, so the failure can only come from the refusal and not
    // from a missing page.
    http.answers["http://p.test/plano.pdf"] = {200, {}, {"plano"}, {}};
    const auto out = get("https://p.test/a.php", c.redirects);
    ASSERT_FALSE(out.result->ok());
    EXPECT_EQ(out.result->error(), c.failure);
    EXPECT_EQ(http.requests.size(), 1u) << "nothing sent to the refused place";
    EXPECT_EQ(out.body, "");
  }
}

TEST_F(RedirectsTest, TenRedirectsAreFollowedAndAnEleventhIsNot) {
  // Scripts /0 to /10, each moving to the next; /10 is then replaced by a final answer, which
  // makes exactly ten redirects.
  for (int i = 0; i < 11; ++i) {
    http.answers["https://p.test/" + std::to_string(i)] = movedTo("/" + std::to_string(i + 1));
  }
  http.answers["https://p.test/10"] = {200, {}, {"diez"}, {}};
  auto out = get("https://p.test/0");
  ASSERT_TRUE(out.result->ok());
  EXPECT_EQ(out.body, "diez");

  // With /10 moving on as well there are eleven. /11 has an answer, but the eleven requests
  // counted below are /0 to /10.
  http.answers["https://p.test/10"] = movedTo("/11");
  http.answers["https://p.test/11"] = {200, {}, {"once"}, {}};
  http.requests.clear();
  out = get("https://p.test/0");
  ASSERT_FALSE(out.result->ok());
  EXPECT_EQ(out.result->error(), "demasiadas redirecciones");
  EXPECT_EQ(http.requests.size(), 11u);
}

TEST_F(RedirectsTest, AnswersThatAreNotFollowedComeBackAsTheyAre) {
  // A 302 with no location, then two statuses that are not followed even though they name one.
  const FakeHttpClient::Scripted answers[] = {
      {302, {}, {"sin destino"}, {}},
      {304, {{"location", "/otra"}}, {}, {}},
      {300, {{"location", "/otra"}}, {"elige"}, {}},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.status);
    http.requests.clear();
    http.answers["https://p.test/a"] = answer;
    const auto out = get("https://p.test/a");
    ASSERT_TRUE(out.result->ok());
    EXPECT_EQ(out.result->value().status, answer.status);
    EXPECT_EQ(http.requests.size(), 1u);
  }
}

TEST_F(RedirectsTest, MethodAndBodyAfterEachKindOfRedirect) {
  using M = HttpRequest::Method;
  struct Case {
    M method;
    int status;
    M next;
    bool bodyKept;
  };
  // Only 307 and 308 keep the POST and its body. The GET and HEAD rows send no body, so `bodyKept`
  // is false there simply because there is nothing to keep.
  const Case cases[] = {
      {M::Post, 301, M::Get, false},  {M::Post, 302, M::Get, false},  {M::Post, 303, M::Get, false},
      {M::Post, 307, M::Post, true},  {M::Post, 308, M::Post, true},  {M::Get, 303, M::Get, false},
      {M::Head, 303, M::Head, false}, {M::Head, 302, M::Head, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.method)) + " " + std::to_string(c.status));
    http.requests.clear();
    http.answers["https://p.test/form"] = movedTo("/hecho", c.status);
    http.answers["https://p.test/hecho"] = {200, {}, {}, {}};
    HttpRequest request = appRequest(c.method, "https://p.test/form");
    if (c.method == M::Post) {
      request.body = "nota=7";
      request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    }
    request.headers["Authorization"] = "Bearer t";
    ASSERT_TRUE(send(request).result->ok());
    ASSERT_EQ(http.requests.size(), 2u);
    const HttpRequest& next = http.requests[1];
    EXPECT_EQ(next.method, c.next);
    EXPECT_EQ(next.body, c.bodyKept ? "nota=7" : "");
    EXPECT_EQ(next.headers.count("Content-Type"), c.bodyKept ? 1u : 0u);
    EXPECT_EQ(next.headers.count("Authorization"), 1u) << "the same origin keeps it";
  }
  // The same header once more, now with a 302 to another host, where it has to be dropped.
  http.requests.clear();
  http.answers["https://p.test/form"] = movedTo("https://otro.test/hecho");
  http.answers["https://otro.test/hecho"] = {200, {}, {}, {}};
  HttpRequest request = appRequest(M::Get, "https://p.test/form");
  request.headers["Authorization"] = "Bearer t";
  ASSERT_TRUE(send(request).result->ok());
  EXPECT_EQ(http.requests.at(1).headers.count("Authorization"), 0u) << "another host does not get it";
}

}  // namespace
}  // namespace orvia
