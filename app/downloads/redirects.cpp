/*
 * Runs a request through its redirects in one coroutine loop: read the URL, set its cookies, send,
 * then return the answer or rewrite the request for the next hop. The one `request` object is
 * changed in place, so a changed method or a dropped header carries over to later hops.
 * isFollowedRedirect decides both whether a chunk reaches the caller and whether the loop goes on,
 * so the two agree.
 */
#include "app/downloads/redirects.h"

#include <utility>

#include "app/platform/url.h"

namespace orvia {
namespace {

// A redirect this module follows; 300, 304 and 305 are answers in their own
// right, and a redirect without a place to go is one too.
bool isFollowedRedirect(const HttpResponse& response) {
  switch (response.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      break;
    default:
      return false;
  }
  const auto location = response.header("location");
  return location && !location->empty();
}

bool sameOrigin(const UrlParts& a, const UrlParts& b) {
  // The lenient parse keeps the scheme's case as written but lowers the host, so only the scheme
  // is lowered here.
  return asciiLower(a.scheme) == asciiLower(b.scheme) && a.host == b.host && a.port == b.port;
}

}  // namespace

Task<Result<HttpResponse>> sendFollowingRedirects(HttpClient& http, HttpRequest request, HttpClient::ChunkSink onChunk,
                                                  CookieHeaderFor cookieHeaderFor) {
  // Read before the next line overwrites the field.
  const bool neverToHttp = request.redirects == HttpRequest::Redirects::NeverToHttp;
  request.redirects = HttpRequest::Redirects::Return;
  bool secure = false;  // an https hop has been taken
  for (int redirects = 0;; ++redirects) {
    const auto current = parseUrlLenient(request.url);
    if (!current) co_return Error{"URL no válida: " + request.url};
    secure = secure || asciiLower(current->scheme) == "https";
    std::optional<std::string> cookie;
    if (cookieHeaderFor) cookie = co_await cookieHeaderFor(request.url);
    if (cookie) {
      request.headers["Cookie"] = *cookie;
    } else {
      // The previous hop's cookies would otherwise still be in the reused headers.
      request.headers.erase("Cookie");
    }
    auto answer = co_await http.send(request, [&onChunk](const HttpResponse& head, std::string_view chunk) {
      // A redirect's own body is nobody's file.
      if (isFollowedRedirect(head)) return false;
      return !onChunk || onChunk(head, chunk);
    });
    if (!answer || !isFollowedRedirect(answer.value())) co_return answer;

    // Checked after the answer, so an eleventh redirect is received but not followed: eleven
    // requests at most.
    if (redirects == kMaxRedirects) co_return Error{"demasiadas redirecciones"};
    const std::string location = *answer.value().header("location");
    const auto reference = parseUrlStrict(location);
    if (!reference) co_return Error{"redirección no válida: " + location};
    UrlParts next = resolveReference(*current, reference.value());
    next.fragment.reset();
    next.scheme = asciiLower(next.scheme);
    if ((next.scheme != "http" && next.scheme != "https") || next.host.empty())
      co_return Error{"redirección no permitida: " + location};
    if (neverToHttp && secure && next.scheme == "http") co_return Error{"redirección de https a http rechazada"};

    const int status = answer.value().status;
    const bool toGet = (status == 303 && request.method != HttpRequest::Method::Head) ||
                       ((status == 301 || status == 302) && request.method == HttpRequest::Method::Post);
    if (toGet) {
      request.method = HttpRequest::Method::Get;
      request.body.clear();
      request.headers.erase("Content-Type");
    }
    // Dropped for good: a later hop back to the first origin does not bring it back.
    if (!sameOrigin(*current, next)) request.headers.erase("Authorization");
    request.url = urlText(next);
  }
}

}  // namespace orvia
