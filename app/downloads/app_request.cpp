#include "app/downloads/app_request.h"

#include <stdexcept>
#include <utility>

#include "app/downloads/redirects.h"
#include "app/platform/url.h"

namespace orvia {

Task<std::optional<std::string>> cookieHeader(CookieStore* cookies, ActiveTabHasController activeTab, std::string url) {
  if (!activeTab) co_return std::nullopt;
  const Result<bool> hasController = activeTab();
  if (!hasController) throw std::runtime_error(hasController.error());
  if (!hasController.value() || cookies == nullptr) co_return std::nullopt;
  std::optional<Result<std::vector<Cookie>>> found;
  try {
    found.emplace(co_await cookies->cookiesFor(url));
  } catch (...) {
    co_return std::nullopt;
  }
  if (!found->ok() || found->value().empty()) co_return std::nullopt;
  std::string text;
  for (const Cookie& cookie : found->value()) {
    if (!text.empty()) text += "; ";
    text += cookie.name + "=" + cookie.value;
  }
  co_return text;
}

HttpRequest appRequest(HttpRequest::Method method, std::string url) {
  HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  request.headers["User-Agent"] = kAppUserAgent;
  return request;
}

Task<Result<HttpResponse>> sendAppRequest(HttpClient& http, HttpRequest request, HttpClient::ChunkSink onChunk,
                                          CookieStore* cookies, ActiveTabHasController activeTab) {
  // The cookie lookup and the connection read the URL each in their own way:
  // only a URL they cannot read as different hosts goes any further.
  if (const auto checked = parseUrlStrict(request.url); !checked) co_return Error{checked.error()};
  // Named, not a temporary of the co_await expression: GCC 12 destroys
  // such a temporary twice when the awaited task ends.
  CookieHeaderFor cookieHeaderFor = [cookies, activeTab = std::move(activeTab)](std::string url) {
    return cookieHeader(cookies, activeTab, std::move(url));
  };
  auto sending = sendFollowingRedirects(http, std::move(request), std::move(onChunk), std::move(cookieHeaderFor));
  co_return co_await std::move(sending);
}

}  // namespace orvia
