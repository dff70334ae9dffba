// The app's own file requests: its user agent and, when the active tab has
// a view, the cookies the browser views would send.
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
Task<std::optional<std::string>> cookieHeader(CookieStore* cookies, ActiveTabHasController activeTab,
                                              std::string url);

HttpRequest appRequest(HttpRequest::Method method, std::string url, const std::optional<std::string>& cookie);

}  // namespace orvia
