// What a page can hand the app: the script bridge's arguments and its
// caller's origin, and the links the external-link rules read (Zoom join
// links, meeting, payment and social sign-in hosts), on the production
// deployment's lists. The first NUL-separated piece is the URL, each other
// piece one argument as the page's JSON.
#include <nlohmann/json.hpp>

#include "app/browser/external_links.h"
#include "app/page_requests/script_bridge.h"
#include "app/browser/url_classifiers.h"
#include "app/platform/deployment.h"
#include "app/platform/url.h"
#include "tests/fuzz/fuzz_input.h"

using namespace orvia;

namespace {

// Written apart from hostIsOrUnder, so a change there is checked against
// what the allow-list means: the entry, or a name with a label before it.
bool isOrUnder(const std::string& host, const std::vector<std::string>& entries) {
  for (const auto& entry : entries)
    if (!entry.empty() && (host == entry || (host.size() > entry.size() + 1 && host.ends_with("." + entry))))
      return true;
  return false;
}

// Bytes a system launcher or a shell could read as the end of the link or the
// start of another argument.
bool safeInLink(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && std::string_view("\"'<>\\^`{|}").find(c) == std::string_view::npos;
}

void checkZoom(const ExternalLinks& links, const std::string& url) {
  const auto link = links._zoomDeepLink(url);
  if (!link) return;
  const auto page = parseUrlLenient(url);
  fuzz::require(page.has_value(), "a Zoom link comes from a URL");
  for (const char c : *link) fuzz::require(safeInLink(c), "a Zoom app link holds only URL characters");
  const auto built = parseUrlLenient(*link);
  fuzz::require(built && built->scheme == "zoommtg", "a Zoom app link is a zoommtg link");
  fuzz::require(built->host == page->host, "a Zoom app link goes to the page's own host");
  fuzz::require(built->path == "/join" && !built->fragment, "a Zoom app link only joins");
  const std::string query = built->query.value_or("");
  fuzz::require(queryParameter(query, "action") == std::optional<std::string>("join"), "the action is join");
  const auto segments = pathSegments(page->path);
  fuzz::require(segments.size() >= 2, "a Zoom link has a meeting");
  const auto confno = queryParameter(query, "confno");
  fuzz::require(confno == segments[1], "the meeting number arrives as it was");
  // Only action, confno and pwd: nothing from the page adds a parameter.
  std::size_t parameters = 1;
  for (const char c : query) parameters += c == '&';
  fuzz::require(parameters == (query.find("&pwd=") == std::string::npos ? 2u : 3u),
                "a Zoom app link carries no parameter of the page's making");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Deployment deployment = productionDeployment();
  static const ExternalLinks links({{deployment.allowedHosts, deployment.meetingHost, deployment.zoomWebDomains,
                                     deployment.jitsiDomain, deployment.eightByEightDomain},
                                    nullptr,
                                    nullptr,
                                    [] { return false; }});
  static const ScriptBridge bridge(
      {[](const std::string& host) { return links.isAllowedHost(host); }, nullptr, {}, deployment.baseUrl});
  static const PaymentPattern payment = paymentHostPattern(deployment.paymentDomains());

  std::string_view rest = fuzz::asText(data, size);
  const auto [first, others] = fuzz::twoParts(rest);
  const std::string url(first);
  std::vector<std::string> arguments;
  for (rest = others; rest.data() != nullptr && arguments.size() < 16;) {
    const auto [argument, after] = fuzz::twoParts(rest);
    arguments.emplace_back(argument);
    rest = after;
  }

  for (std::size_t i = 0; i <= arguments.size(); ++i) {
    const std::string text = argumentText(arguments, i);
    if (i == arguments.size()) fuzz::require(text.empty(), "a missing argument is the empty text");
  }
  for (const auto& argument : arguments) {
    // A page's text arrives as its JSON string and leaves as the same text.
    std::string json;
    try {
      json = nlohmann::json(argument).dump();
    } catch (const nlohmann::json::exception&) {
      continue;  // not UTF-8: no page can send it as a string
    }
    fuzz::require(argumentText({json}, 0) == argument, "a text argument arrives as the page sent it");
  }

  const auto host = urlHost(url);
  if (host) {
    fuzz::require(links.isAllowedHost(*host) == isOrUnder(*host, deployment.allowedHosts),
                  "a platform host is a listed host or under one");
  }
  if (esUrlLoginSocial(deployment.socialLoginHosts, url))
    fuzz::require(host && isOrUnder(*host, deployment.socialLoginHosts), "a social sign-in host is a listed one");
  if (bridge.callerAllowed(url)) {
    const auto origin = parseUrlLenient(url);
    fuzz::require(origin && isOrUnder(origin->host, deployment.allowedHosts), "only platform frames call the app");
  }
  (void)esUrlPago(payment, url);
  (void)links._esUrlVideoconferencia(url);
  checkZoom(links, url);
  return 0;
}
