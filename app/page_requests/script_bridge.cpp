/*
 * Connects named script handlers on a browser view to the app's file actions and to the native
 * tracking channel. Each handler first checks the calling frame's origin, then turns the JSON
 * arguments into text and passes the request on. A refused, unknown or failed call answers the
 * page with JSON null and no error. File actions are started without waiting for them, while
 * tracking commands wait for the channel. The bridge keeps no state apart from its dependencies,
 * but the handlers hold its address, so it must outlive them.
 */
#include "app/page_requests/script_bridge.h"

#include <charconv>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/platform/url.h"
#include "app/platform/log.h"
#include "app/platform/method_channel.h"
#include "app/platform/text.h"

namespace orvia {
namespace {

// JSON text, since handlers answer in JSON; it also serves as the argument of channel methods that
// take none.
constexpr const char* kNull = "null";

// A whole decimal number, or 0.
std::int64_t routeId(const std::string& text) {
  std::string_view digits = text;
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  // std::from_chars accepts a minus sign but not a plus, so "+12" would otherwise give 0.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must use up the whole text: "1.5" stops at the point and gives 0, as does a value
  // too large for 64 bits.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

// The reference resolved against the view's page; unchanged when there is
// no page or either will not parse.
Task<std::string> resolvedAgainstPage(BrowserViewController& view, std::string url) {
  const auto page = co_await view.currentUrl();
  if (!page) co_return url;
  const auto base = parseUrlLenient(*page);
  const auto reference = parseUrlLenient(url);
  // Resolving needs a base with a scheme; without one the caller gets its text back as it was.
  if (!base || !reference || base->scheme.empty()) co_return url;
  co_return urlText(resolveReference(*base, *reference));
}

const char* handlerName(PageFileAction action) {
  switch (action) {
    case PageFileAction::Compartir:
      return "ORVIACompartir";
    case PageFileAction::Descargar:
      return "ORVIADescargar";
    case PageFileAction::Imprimir:
      return "ORVIAImprimir";
  }
  return "";
}

void logRefused(const std::string& handler, const std::string& origin) {
  // Never the arguments: they may carry what the page would not show.
  debugLog("⛔ " + handler + " ignorado: lo llamó un marco de otro origen (" + (origin.empty() ? "?" : origin) + ")");
}

}  // namespace

std::string argumentText(const std::vector<std::string>& argumentsJson, std::size_t index) {
  if (index >= argumentsJson.size()) return {};
  // The last argument turns off exceptions, so text that is not JSON comes back as a discarded
  // value and is then used as it stands.
  const auto value = nlohmann::json::parse(argumentsJson[index], nullptr, false);
  if (value.is_discarded()) return argumentsJson[index];
  if (value.is_string()) return value.get<std::string>();
  // A page's undefined arrives as null: no value, not the word "null".
  if (value.is_null()) return {};
  return value.dump();
}

Task<Result<std::string>> invokeNative(MethodChannel* channel, std::string method, std::string argumentsJson) {
  // The missing channel becomes an Error result, not an exception, so callers handle it just like
  // a failure reported by the channel.
  if (channel == nullptr) co_return Error{missingPluginError(method, kNativeChannel)};
  co_return co_await channel->invoke(std::move(method), std::move(argumentsJson));
}

Task<void> stopTracking(MethodChannel* channel) {
  const auto result = co_await invokeNative(channel, "gpsParar", kNull);
  if (!result) debugLog("RIDIROZI stop: " + result.error());
}

bool ScriptBridge::callerAllowed(const std::string& origin) const {
  const auto parts = parseUrlLenient(origin);
  if (!parts || parts->host.empty() || !deps_.isPlatformHost) return false;
  // A frame loaded in the clear may be anyone's on the way: it would hand
  // the app URLs to fetch with the session.
  return trustedPlatformScheme(parts->scheme, deps_.baseUrl) && deps_.isPlatformHost(parts->host);
}

void ScriptBridge::registerHandlers(BrowserViewController& view) {
  // The handler lives in the view, so the view outlives every call of it.
  BrowserViewController* self = &view;
  for (const auto action : {PageFileAction::Compartir, PageFileAction::Descargar, PageFileAction::Imprimir}) {
    // The action is captured by value because the loop variable is gone by the time a page calls.
    view.addScriptHandler(handlerName(action), [this, action, self](ScriptCall call) {
      return fileHandler(action, handlerName(action), std::move(call), self);
    });
  }
  view.addScriptHandler("RIDIROZI", [this, self](ScriptCall call) { return locationHandler(*self, std::move(call)); });
}

Task<std::string> ScriptBridge::fileHandler(PageFileAction action, std::string name, ScriptCall call, const void* tab) {
  if (!callerAllowed(call.callerOrigin)) {
    logRefused(name, call.callerOrigin);
    co_return kNull;
  }
  const std::string url = trimUnicode(argumentText(call.argumentsJson, 0));
  std::optional<std::string> fileName;
  // A missing, null or blank name becomes no name at all, so the file action never receives an
  // empty one.
  if (call.argumentsJson.size() >= 2) {
    std::string wished = trimUnicode(argumentText(call.argumentsJson, 1));
    if (!wished.empty()) fileName = std::move(wished);
  }
  // An empty address starts nothing, and the page gets the same null as for a started action.
  if (!url.empty() && deps_.startFileAction) deps_.startFileAction(action, url, std::move(fileName), tab);
  co_return kNull;
}

Task<std::string> ScriptBridge::locationHandler(BrowserViewController& view, ScriptCall call) {
  if (!callerAllowed(call.callerOrigin)) {
    logRefused("RIDIROZI", call.callerOrigin);
    co_return kNull;
  }
  std::string failure;
  try {
    // Case and outer spaces do not matter, so " START " is taken as "start".
    const std::string command = asciiLower(trimUnicode(argumentText(call.argumentsJson, 0)));
    if (command == "start") {
      const std::int64_t id = call.argumentsJson.size() >= 2 ? routeId(argumentText(call.argumentsJson, 1)) : 0;
      std::string url = call.argumentsJson.size() >= 3 ? argumentText(call.argumentsJson, 2) : "";
      // An empty address stays empty; resolving it would yield an address the page never gave.
      // Others that do not begin with "http" are completed from the current page, since the native
      // side receives just this text.
      if (!url.empty() && !url.starts_with("http")) url = co_await resolvedAgainstPage(view, url);
      debugLog("RIDIROZI -> start idRuta=" + std::to_string(id) + " url=" + url);
      const nlohmann::json arguments{{"id_ruta", id}, {"url", url}};
      (void)(co_await invokeNative(deps_.nativeChannel, "gpsIniciar", arguments.dump())).valueOrThrow();
    } else if (command == "stop") {
      debugLog("RIDIROZI -> stop");
      (void)(co_await invokeNative(deps_.nativeChannel, "gpsParar", kNull)).valueOrThrow();
    } else if (command == "activo") {
      // The one command whose native answer reaches the page. As in the other branches,
      // valueOrThrow turns an Error into an exception, which the handler below turns into a log
      // line and null.
      co_return (co_await invokeNative(deps_.nativeChannel, "gpsActivo", kNull)).valueOrThrow();
    }
    co_return kNull;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  debugLog("RIDIROZI: " + failure);
  co_return kNull;
}

}  // namespace orvia
