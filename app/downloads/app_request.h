// The app's own file requests: its user agent and, when the active tab has
// a view, the cookies the browser views would send to each URL on the way.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/platform/services.h"

namespace orvia {

inline constexpr const char* kAppUserAgent = "ORVIA-Vantix";

// Whether the active tab has a browser-view controller; an error, with its
// text, when there is no active tab.
using ActiveTabHasController = std::function<Result<bool>()>;

// The "Cookie" header for the URL: asked only when the active tab has a
// view; none when the store fails or has no cookies. Throws when there is
// no active tab.
Task<std::optional<std::string>> cookieHeader(CookieStore* cookies, ActiveTabHasController activeTab, std::string url);

HttpRequest appRequest(HttpRequest::Method method, std::string url);

// Sends an app request, following its redirects with each hop's own cookies
// (see sendFollowingRedirects). Throws when there is no active tab.
Task<Result<HttpResponse>> sendAppRequest(HttpClient& http, HttpRequest request, HttpClient::ChunkSink onChunk,
                                          CookieStore* cookies, ActiveTabHasController activeTab);

}  // namespace orvia
