// The app's one URL reader: every decision on a host (the allow-list,
// payments, sign-in, meetings, cookies, the app's own requests) reads it
// here, so the host that was checked is the host that is reached. Two
// readings: a lenient one for classifying (almost any text has a path), and
// a strict one for URLs the app is about to request, which refuses whatever
// a browser, libsoup and this reader could see as different hosts.
#pragma once

#include "app/platform/text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/result.h"

namespace orvia {

struct UrlParts {
  std::string scheme;                    // as written; empty when there is none
  std::optional<std::string> authority;  // present when "//" follows the scheme
  std::string host;                      // lower-cased; empty without an authority
  std::string port;                      // digits as written; empty when none
  std::string path;                      // still percent-encoded
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// None only for text that cannot be a URL reference: a port that is not a
// number, or an IPv6 host without its closing "]".
std::optional<UrlParts> parseUrlLenient(std::string_view url);

// The lenient reading that also refuses white space, control characters,
// malformed percent escapes, backslashes, userinfo ("user:pass@") and
// percent escapes in the host: on those, browsers and HTTP libraries
// disagree about which host a URL names.
Result<UrlParts> parseUrlStrict(std::string_view url);

// The URL with every raw space percent-encoded, as a browser sends a link a
// page wrote with spaces in it ("Informe final.pdf"); all else as given, so
// other white space and control characters are still refused later.
std::string encodeRawSpaces(std::string_view url);

// Percent-decoding whose bytes must form UTF-8; a "%" not followed by two
// hex digits, or bytes that are not UTF-8, are an error.
Result<std::string> percentDecodeUtf8(std::string_view text);

// The URL as text again: scheme, "//" authority, path, query, fragment.
std::string urlText(const UrlParts& url);

// The reference resolved against an absolute base by the standard rules for
// relative references (dot segments removed). A reference with a scheme
// stands for itself.
UrlParts resolveReference(const UrlParts& base, const UrlParts& reference);

// The last segment of the path, percent-decoded; empty when the path has no
// segments or ends with "/". A segment that does not decode is kept as it
// stands.
std::string lastPathSegment(const UrlParts& url);

// The lower-cased host of an absolute URL ("scheme://[userinfo@]host[:port]/…")
// as the lenient reading finds it, or none when the text has no scheme, no
// authority or an empty host.
std::optional<std::string> urlHost(std::string_view url);

// "/a/b%20c/" -> {"a", "b c", ""}: the path's segments, percent-decoded.
std::vector<std::string> pathSegments(const std::string& path);
// The first value of a query parameter, form-decoded ("+" is a space).
std::optional<std::string> queryParameter(const std::string& query, const std::string& name);
// Encodes one form component: space as "+", other characters outside
// [A-Za-z0-9*-._] percent-encoded from their UTF-8 bytes.
std::string formEncode(std::string_view text);
// Decodes "%XX" escapes; none when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);

// Whether a page on `scheme` may get what only the platform should (a push
// token, files fetched with the session): https, or plain http only when the
// platform at `baseUrl` itself runs without TLS (a local one). A page in the
// clear may be anyone's on the way.
bool trustedPlatformScheme(std::string_view scheme, std::string_view baseUrl);

// Whether a browser view shows the URL itself (http, https, about, data,
// blob, file, or text without a scheme before its first colon); any other
// scheme belongs to a program of the desktop. The adapter and the navigation
// policy must agree on it: what one lets through the other must decide.
bool isWebScheme(std::string_view url);

}  // namespace orvia
