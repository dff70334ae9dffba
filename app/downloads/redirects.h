// Redirects of the app's own requests, followed here rather than in the HTTP
// client: a client that follows them carries the first URL's "Cookie" header
// to whatever host a redirect names, and from https to plain http.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/platform/services.h"

namespace orvia {

inline constexpr int kMaxRedirects = 10;

// The "Cookie" header for one URL a request reaches, or none.
using CookieHeaderFor = std::function<Task<std::optional<std::string>>(std::string url)>;

// Sends `request`, one exchange per hop, each hop with exactly the cookies
// `cookieHeaderFor` gives for its own URL (asked again every hop, so the
// store's own rules, Secure cookies over https only, hold on each). At most
// kMaxRedirects redirects, to http or https only; with
// Redirects::NeverToHttp none from https to http. A 303, and a 301 or 302
// after a POST, go on as a GET without a body, as browsers do; a HEAD stays
// a HEAD. Only the final answer's body reaches `onChunk`. The request's time
// limits count for each hop.
Task<Result<HttpResponse>> sendFollowingRedirects(HttpClient& http, HttpRequest request, HttpClient::ChunkSink onChunk,
                                                  CookieHeaderFor cookieHeaderFor);

}  // namespace orvia
